/*
 * Reaches FTDI adapters through a table of entry points, filled from a library loaded at run time
 * or handed in by the caller. Listing and opening each enumerate the bus with a fresh context and
 * pass over adapters that a kernel driver holds. The context of a successful open is the handle
 * for line settings, reads and writes, and it has to go back through CloseDevice, which frees it.
 * The last status is shared by all lines, and the location list has a lock of its own.
 */
#include "UsbFtdi.h"

#include <dlfcn.h>

#include "records/LogFile.h"

namespace {

// Held while the sink is called too, so a sink must not call SetMessageSink itself.
std::mutex g_sinkLock;
std::function<void(const std::string&, const std::string&)>& MessageSink()
{
    static std::function<void(const std::string&, const std::string&)> sink;
    return sink;
}

// The head of libftdi1's struct ftdi_context, the same in every 1.x release.
struct st_FtdiContextHead {
    void* usb_ctx;
    void* usb_dev;
    int usb_read_timeout;
    int usb_write_timeout;
};

// The two pointers ahead of the time-outs are declared only to put these at their offsets; the
// order and types of the fields must stay as they are.
void SetContextTimeouts(ftdi_context* context, int readMs, int writeMs)
{
    auto* head = reinterpret_cast<st_FtdiContextHead*>(context);
    head->usb_read_timeout = readMs;
    head->usb_write_timeout = writeMs;
}

template <class T>
bool Resolve(void* module, const char* name, T* entry)
{
    *entry = reinterpret_cast<T>(dlsym(module, name));
    return *entry != nullptr;
}

} // namespace

CUsbFtdi::~CUsbFtdi()
{
    Unload();
}

void CUsbFtdi::SetMessageSink(std::function<void(const std::string&, const std::string&)> sink)
{
    std::lock_guard<std::mutex> guard(g_sinkLock);
    MessageSink() = std::move(sink);
}

void CUsbFtdi::Unload()
{
    // The flag falls before the table is emptied and the library unmapped. Calls already past
    // their check are not waited for, so handles must be closed and the lines idle by then.
    m_bLoaded = false;
    m_Api = st_FtdiApi();
    if (m_hModule) dlclose(m_hModule);
    m_hModule = nullptr;
}

bool CUsbFtdi::LoadLibrary(const char* name)
{
    Unload();
    // RTLD_NOW resolves the library's own references here, so a broken installation fails at load
    // and not in the middle of a later call.
    m_hModule = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    // The chain stops at the first failure, which is therefore the one that dlerror describes
    // below.
    bool ok = m_hModule != nullptr;
    // libusb comes with libftdi1: its symbols are found through the same handle.
    ok = ok && Resolve(m_hModule, "ftdi_new", &m_Api.ftdi_new) && Resolve(m_hModule, "ftdi_free", &m_Api.ftdi_free) &&
         Resolve(m_hModule, "ftdi_usb_find_all", &m_Api.ftdi_usb_find_all) &&
         Resolve(m_hModule, "ftdi_list_free", &m_Api.ftdi_list_free) &&
         Resolve(m_hModule, "ftdi_usb_open_dev", &m_Api.ftdi_usb_open_dev) &&
         Resolve(m_hModule, "ftdi_usb_close", &m_Api.ftdi_usb_close) &&
         Resolve(m_hModule, "ftdi_usb_purge_buffers", &m_Api.ftdi_usb_purge_buffers) &&
         Resolve(m_hModule, "ftdi_set_baudrate", &m_Api.ftdi_set_baudrate) &&
         Resolve(m_hModule, "ftdi_set_line_property", &m_Api.ftdi_set_line_property) &&
         Resolve(m_hModule, "ftdi_set_latency_timer", &m_Api.ftdi_set_latency_timer) &&
         Resolve(m_hModule, "ftdi_read_data", &m_Api.ftdi_read_data) &&
         Resolve(m_hModule, "ftdi_write_data", &m_Api.ftdi_write_data) &&
         Resolve(m_hModule, "libusb_get_bus_number", &m_Api.libusb_get_bus_number) &&
         Resolve(m_hModule, "libusb_get_port_numbers", &m_Api.libusb_get_port_numbers) &&
         Resolve(m_hModule, "libusb_open", &m_Api.libusb_open) &&
         Resolve(m_hModule, "libusb_close", &m_Api.libusb_close) &&
         Resolve(m_hModule, "libusb_kernel_driver_active", &m_Api.libusb_kernel_driver_active);
    if (!ok) {
        // Fetched before Unload, whose dlclose could replace the message.
        const char* why = dlerror();
        CLogFile::Instance().WriteLog(LOG_ERROR, "CUsbFtdi::LoadLibrary: %s (%s)", name, why ? why : "");
        Unload();
        std::lock_guard<std::mutex> guard(g_sinkLock);
        if (MessageSink()) MessageSink()(std::string("没发现") + name + "!", "Error");
        return false;
    }
    // This entry is not a library symbol; a table given to UseApi may leave it null, and
    // SetLineSettings then skips it.
    m_Api.set_usb_timeouts = SetContextTimeouts;
    m_bLoaded = true;
    Rescan();
    return true;
}

void CUsbFtdi::UseApi(const st_FtdiApi& api)
{
    Unload();
    m_Api = api;
    m_bLoaded = true;
}

bool CUsbFtdi::Keep(int status)
{
    // Only negative values are failures: a read of 12 bytes is stored as 12 and passes.
    m_nLastStatus = status;
    return status >= 0;
}

u32 CUsbFtdi::LocationOf(libusb_device* dev) const
{
    // Like the D2XX location id: the bus, then one hex digit per port of the
    // path from the root hub.
    u32 location = m_Api.libusb_get_bus_number(dev);
    u8 ports[8];
    int count = m_Api.libusb_get_port_numbers(dev, ports, int(sizeof ports));
    // Bus 1 with ports 2 and 3 grows from 0x1 to 0x12 to 0x123. A negative count skips the loop
    // and leaves the bus number alone.
    for (int i = 0; i < count; ++i) location = location << 4 | (ports[i] & 0x0F);
    return location;
}

bool CUsbFtdi::KernelOwns(libusb_device* dev) const
{
    libusb_device_handle* handle = nullptr;
    // An adapter that cannot be opened counts as not owned, so it stays listed, and opening it
    // later reports the real error.
    if (m_Api.libusb_open(dev, &handle) != 0 || !handle) return false;
    bool owned = m_Api.libusb_kernel_driver_active(handle, 0) == 1;
    m_Api.libusb_close(handle);
    return owned;
}

u32 CUsbFtdi::ListDevices()
{
    // Every failure returns the size of the previous list, which stays in place.
    if (!m_bLoaded) return GetDeviceCount();
    std::vector<u32> locations;
    ftdi_context* context = m_Api.ftdi_new();
    if (!context) return GetDeviceCount();
    st_FtdiDeviceList* list = nullptr;
    int found = m_Api.ftdi_usb_find_all(context, &list, 0, 0);
    if (Keep(found)) {
        for (st_FtdiDeviceList* node = list; node && locations.size() < kMaxDevices; node = node->next)
            if (!KernelOwns(node->dev)) locations.push_back(LocationOf(node->dev));
    }
    if (list) m_Api.ftdi_list_free(&list);
    m_Api.ftdi_free(context);
    CLogFile::Instance().WriteLog(LOG_HIT, "CUsbFtdi::ListDevices: %d adapter(s)", int(locations.size()));
    if (found < 0) return GetDeviceCount();
    // The new list was built without the lock, so readers of the old one never wait for USB work.
    std::lock_guard<std::mutex> guard(m_listLock);
    m_Locations = std::move(locations);
    return u32(m_Locations.size());
}

u32 CUsbFtdi::GetDeviceCount() const
{
    std::lock_guard<std::mutex> guard(m_listLock);
    return u32(m_Locations.size());
}

u32 CUsbFtdi::GetLocationId(u32 index) const
{
    std::lock_guard<std::mutex> guard(m_listLock);
    return index < m_Locations.size() ? m_Locations[index] : 0;
}

ftdi_context* CUsbFtdi::OpenByLocation(u32 locationId)
{
    if (!m_bLoaded) {
        m_nLastStatus = kNoLibrary;
        return nullptr;
    }
    ftdi_context* context = m_Api.ftdi_new();
    // Without a context no library status exists, and the last status keeps its earlier value.
    if (!context) return nullptr;
    st_FtdiDeviceList* list = nullptr;
    bool opened = false;
    if (Keep(m_Api.ftdi_usb_find_all(context, &list, 0, 0))) {
        for (st_FtdiDeviceList* node = list; node; node = node->next) {
            if (LocationOf(node->dev) != locationId || KernelOwns(node->dev)) continue;
            opened = Keep(m_Api.ftdi_usb_open_dev(context, node->dev));
            // The first match ends the search even when opening it failed.
            break;
        }
    }
    if (list) m_Api.ftdi_list_free(&list);
    // Bytes left in the queues from before the open would otherwise be taken for the start of the
    // first reply.
    if (opened && !Keep(m_Api.ftdi_usb_purge_buffers(context))) {
        m_Api.ftdi_usb_close(context);
        opened = false;
    }
    if (!opened) {
        // Every failed path ends here, so the context is freed once; on success it belongs to the
        // caller.
        m_Api.ftdi_free(context);
        return nullptr;
    }
    return context;
}

bool CUsbFtdi::CloseDevice(ftdi_context* handle)
{
    if (!m_bLoaded || !handle) return false;
    bool ok = Keep(m_Api.ftdi_usb_close(handle));
    // Freed even when the close reported an error, so the handle is gone whatever the result.
    m_Api.ftdi_free(handle);
    return ok;
}

bool CUsbFtdi::SetLineSettings(ftdi_context* handle)
{
    if (!m_bLoaded || !handle) return false;
    // Reads and writes run under the line's engine lock: a stalled adapter
    // must give up in milliseconds, not in libftdi1's default 5 s.
    if (m_Api.set_usb_timeouts) m_Api.set_usb_timeouts(handle, kUsbTimeoutMs, kUsbTimeoutMs);
    // A short latency lets a read with nothing to fetch return within a few
    // milliseconds.
    return Keep(m_Api.ftdi_set_baudrate(handle, kBaud)) &&
           Keep(m_Api.ftdi_set_line_property(handle, st_FtdiApi::kBits8, st_FtdiApi::kStopBit1,
                                             st_FtdiApi::kParityNone)) &&
           Keep(m_Api.ftdi_set_latency_timer(handle, 2));
}

bool CUsbFtdi::Read(ftdi_context* handle, u8* buffer, u32 size, u32* got)
{
    *got = 0;
    if (!m_bLoaded || !handle) return false;
    int n = m_Api.ftdi_read_data(handle, buffer, int(size));
    if (!Keep(n)) return false;
    *got = u32(n);
    return true;
}

bool CUsbFtdi::Write(ftdi_context* handle, const u8* data, u32 length)
{
    if (!m_bLoaded || !handle) return false;
    int n = m_Api.ftdi_write_data(handle, data, int(length));
    // A short write is a failure too: 5 of 8 bytes returns false although the status kept is 5.
    return Keep(n) && u32(n) == length;
}

bool CUsbFtdi::Rescan()
{
    return m_bLoaded;
}
