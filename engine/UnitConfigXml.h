#pragma once
#include <array>
#include <string>

#include "records/Types.h"

// The unit's XML configuration "sys/name/NN.xml" (NN the bus address plus
// one): per channel, the database file and the data table of the test that
// runs on it, so that a test resumed after a restart keeps writing into the
// same table. The unit fills it from its channels before it saves and hands
// the loaded entries back to them.
//
// The file is written in UTF-8 and declares encoding="UTF-8", like every
// other text the station keeps outside its binary files. Files declaring
// GB2312/GBK hold GBK values; they are still read, their values converted
// from GBK.
class CUnitConfigXml {
public:
    static constexpr int kChannels = 8;

    struct ChannelDb {
        std::wstring dbPath;
        std::string table;
        // The last Load gave this channel its values.
        bool loaded = false;
    };

    // `lineNumber` is the COM number of the unit's line, `unitPath` the line's
    // folder that holds "sys".
    CUnitConfigXml(u32 lineNumber, u8 address, std::string unitPath);

    static std::string FilePath(const std::string& unitPath, u8 address);
    // The station's name of a channel's data table: line number, address
    // plus one, channel index plus one.
    static std::string TableName(u32 lineNumber, u8 address, int chl);
    // True for a database path a start command makes: an absolute path or a
    // bare file name, without "." or ".." components, of a ".vqb" or ".mdb"
    // file. An empty path (no database) passes too.
    static bool IsDatabasePath(const std::wstring& path);

    std::string GetFilePath() const { return FilePath(m_strUnitPath, m_byAddress); }

    void SetChannel(int chl, const std::wstring& dbPath, const std::string& table);
    const ChannelDb& GetChannel(int chl) const { return m_Channels.at(chl); }

    // Writes the eight channels (atomically: a crash never leaves half a
    // file). False, with a log line, when the file could not be written.
    bool Save() const;
    // The text Save writes.
    std::string Text() const;
    // Reads the file; channels it does not name keep their values and stay
    // not loaded. False when the file is missing or is not a configuration
    // file; a file of another version loads nothing and counts as loaded.
    // An entry whose table is not this channel's own or whose database path
    // is no database file of the station is logged and skipped.
    bool Load();
    // The same for the bytes of a file read before.
    bool LoadText(const std::string& bytes);

private:
    u32 m_nLineNumber;
    u8 m_byAddress;
    std::string m_strUnitPath;
    std::array<ChannelDb, kChannels> m_Channels{};
};
