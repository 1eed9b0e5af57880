#pragma once
#include "records/Types.h"

// The few calls of libftdi1 (and of libusb under it) that the FTDI transport
// makes, as a table of entry points: filled from the library at run time, or
// by a test with fakes. Contexts and devices stay opaque.
struct ftdi_context;
struct libusb_device;
struct libusb_device_handle;

// The list node of ftdi_usb_find_all (struct ftdi_device_list).
struct st_FtdiDeviceList {
    st_FtdiDeviceList* next;
    libusb_device* dev;
};

struct st_FtdiApi {
    // Values of libftdi1's line property enums.
    static constexpr int kBits8 = 8;
    static constexpr int kStopBit1 = 0;
    static constexpr int kParityNone = 0;

    ftdi_context* (*ftdi_new)() = nullptr;
    void (*ftdi_free)(ftdi_context*) = nullptr;
    // vendor and product 0: the FTDI chips libftdi1 knows
    int (*ftdi_usb_find_all)(ftdi_context*, st_FtdiDeviceList**, int vendor, int product) = nullptr;
    void (*ftdi_list_free)(st_FtdiDeviceList**) = nullptr;
    int (*ftdi_usb_open_dev)(ftdi_context*, libusb_device*) = nullptr;
    int (*ftdi_usb_close)(ftdi_context*) = nullptr;
    int (*ftdi_usb_purge_buffers)(ftdi_context*) = nullptr;
    int (*ftdi_set_baudrate)(ftdi_context*, int baudrate) = nullptr;
    int (*ftdi_set_line_property)(ftdi_context*, int bits, int stopBits, int parity) = nullptr;
    int (*ftdi_set_latency_timer)(ftdi_context*, unsigned char ms) = nullptr;
    // Returns what has arrived (0: nothing); below 0 on a failure.
    int (*ftdi_read_data)(ftdi_context*, unsigned char* buffer, int size) = nullptr;
    int (*ftdi_write_data)(ftdi_context*, const unsigned char* data, int size) = nullptr;
    u8 (*libusb_get_bus_number)(libusb_device*) = nullptr;
    int (*libusb_get_port_numbers)(libusb_device*, u8* ports, int length) = nullptr;
    int (*libusb_open)(libusb_device*, libusb_device_handle**) = nullptr;
    void (*libusb_close)(libusb_device_handle*) = nullptr;
    int (*libusb_kernel_driver_active)(libusb_device_handle*, int interfaceNumber) = nullptr;
    // Sets the USB read and write time-outs of a context (libftdi1 has no
    // call for it; null: leave them).
    void (*set_usb_timeouts)(ftdi_context*, int readMs, int writeMs) = nullptr;
};
