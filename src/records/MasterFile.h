#pragma once

// Reads a CDS/ISIS database itself: its master file (NAME.MST) through its cross-reference
// file (NAME.XRF). The master file does not say how its records are laid out; the layout
// is found from the records the cross-reference file points to, whose BASE must equal the
// leader's length and the directory's. Records are handed out one by one in MFN order, each
// checked before use; a damaged one is a bad record with its MFN, its offset and why, and
// reading goes on with the next MFN. Only the record being read is held in memory.
//
// Integers are little-endian, as in every database known; a big-endian file fits no layout
// and is refused as such.
//
// Without a cross-reference file, walk() reads the master file from the front instead, as a
// recovery tool: every copy of a record is met there, old ones too, and the last copy of
// each MFN in the file is taken for the current one.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class MasterLayout {
    Packed18, // 18-byte leader, 2-byte alignment: CDS/ISIS for DOS and Windows
    Aligned20, // 20-byte leader, 4-byte alignment: the same record on Unix
    Wide24, // 32-bit lengths and positions, aligned 24-byte leader
    Wide22, // 32-bit lengths and positions, packed 22-byte leader
};

// "L18", "L20", "FFI24", "FFI22".
const char *masterLayoutName(MasterLayout layout);

struct MasterField
{
    std::uint16_t tag = 0; // 1 to 65535; an ISIS tag may be above 999
    std::uint32_t start = 0; // in MasterRecord::bytes
    std::uint32_t length = 0;
};

struct MasterRecord
{
    std::uint32_t mfn = 0;
    std::uint64_t offset = 0; // of its leader in the master file
    bool deleted = false; // logically deleted (handed out only when asked)
    // The whole record as it stands in the master file. The reader hands it out where it
    // read it, valid until it reads on (a copy of the record holds its own bytes): most
    // records are not copied on their way to what is made of them.
    std::string_view bytes;
    std::vector<MasterField> fields; // in directory order; zero-length ones included

    std::string_view data(const MasterField &field) const
    {
        return bytes.substr(field.start, field.length);
    }

    MasterRecord() = default;
    MasterRecord(const MasterRecord &other) { *this = other; }
    MasterRecord(MasterRecord &&other) noexcept { *this = std::move(other); }
    MasterRecord &operator=(const MasterRecord &other)
    {
        if (this != &other) {
            copyItems(other);
            fields = other.fields;
            storage.assign(other.bytes);
            bytes = storage;
        }
        return *this;
    }
    MasterRecord &operator=(MasterRecord &&other) noexcept
    {
        if (this != &other) {
            const bool owned = other.bytes.data() == other.storage.data();
            copyItems(other);
            fields = std::move(other.fields);
            storage = std::move(other.storage);
            bytes = owned ? std::string_view(storage) : other.bytes;
        }
        return *this;
    }
    ~MasterRecord() = default;

    // The reader's storage for a record it could not hand out in place.
    std::string storage;

private:
    void copyItems(const MasterRecord &other)
    {
        mfn = other.mfn;
        offset = other.offset;
        deleted = other.deleted;
    }
};

struct MasterBadRecord
{
    std::uint32_t mfn = 0; // 0 when walking met a region that holds no MFN
    std::uint64_t offset = 0; // in the master file
    std::string reason;
};

struct MasterCounts
{
    std::uint64_t active = 0; // handed out, or to be when not deleted
    std::uint64_t logicallyDeleted = 0;
    std::uint64_t physicallyDeleted = 0;
    std::uint64_t unused = 0; // MFNs the cross-reference file holds no pointer for
    std::uint64_t bad = 0;
    std::uint64_t bytesSkipped = 0; // walking: bytes between the records found
};

class MasterFile
{
public:
    struct Options
    {
        bool includeDeleted = false; // hand out logically deleted records too
        bool walk = false; // read the master file from the front, without the XRF
    };

    // Opens the database that path names: NAME.mst, NAME.xrf or NAME (the extensions in
    // either case). Throws EInOutError when a file cannot be read, the control record is
    // not one, or no record fits a layout.
    MasterFile(const std::string &path, Options options);
    ~MasterFile();
    MasterFile(const MasterFile &) = delete;
    MasterFile &operator=(const MasterFile &) = delete;

    // The next record; bad ones on the way go to onBad. False at the end.
    bool next(MasterRecord &record, const std::function<void(const MasterBadRecord &)> &onBad);

    // Reading through the cross-reference file on several threads: each thread reads the
    // MFNs it is given through a Window of its own, and what readMfn() answers for each is
    // what next() does with it, so that the outcomes joined in MFN order are next()'s records,
    // bad records and counts. The MasterFile itself is only read from.
    class Window
    {
    public:
        Window();
        // The bytes of the master file read through this window so far, for progress.
        std::uint64_t bytesDone() const { return m_done; }
        // What a cross-reference block read through this window had odd, one sentence each;
        // taken away by the caller.
        std::vector<std::string> warnings;

    private:
        friend class MasterFile;
        // A stretch of the master file, so that headers and small records cost no system
        // call.
        // On a page boundary, where the system copies into fastest.
        struct Free
        {
            void operator()(std::uint8_t *p) const { std::free(p); }
        };
        std::unique_ptr<std::uint8_t, Free> m_bytes;
        std::uint64_t m_start = 0;
        std::size_t m_size = 0;
        std::uint64_t m_done = 0;
        // Blocks of the cross-reference file from m_xrfFirst, m_xrfGot bytes of them read.
        std::vector<std::uint8_t> m_xrf;
        std::uint64_t m_xrfFirst = 0;
        std::size_t m_xrfGot = 0;
        // The block pointers are taken from, from 1 (0: none yet), and what it is worth.
        const std::uint8_t *m_xrfBlock = nullptr;
        std::uint64_t m_xrfNumber = 0;
        bool m_xrfBad = false; // it does not hold its own number
        bool m_xrfMissing = false; // the file had not 4 bytes of it
        std::uint64_t m_warnedUpTo = 0; // blocks looked at for warnings
    };
    enum class Outcome {
        Passed, // no record handed out for it: no pointer, deleted, not asked for
        Record, // record holds it
        Bad, // bad holds why
        End, // the cross-reference file holds no pointer for it nor any later MFN
    };
    // Reads one MFN through the cross-reference file as next() does, adding to counts what
    // next() adds. A record is handed out in the window, valid until it reads on.
    Outcome readMfn(Window &window, std::uint32_t mfn, MasterRecord &record, MasterBadRecord &bad,
                    MasterCounts &counts) const;
    // The MFNs the cross-reference file can hold pointers for: 1 to this, 127 a block.
    std::uint64_t mfnsInCrossReference() const;

    const std::string &masterPath() const { return m_mstPath; }
    const std::string &crossReferencePath() const { return m_xrfPath; } // empty: walking
    MasterLayout layout() const { return m_layout; }
    bool layoutKnown() const { return m_layoutKnown; } // false for a database with no record
    int pointerShift() const { return m_shift; } // MSTXL: pointers are stored >> this
    std::uint32_t nextMfn() const { return m_nextMfn; }
    std::uint64_t fileSize() const { return m_fileSize; }
    const MasterCounts &counts() const { return m_counts; }
    // The bytes of the master file read so far, for progress.
    std::uint64_t bytesDone() const { return m_window.bytesDone(); }
    // What is odd about the files as a whole, one sentence each.
    const std::vector<std::string> &warnings() const { return m_warnings; }

    // The master file a path names, if it names a database: NAME.mst for NAME.mst, NAME.xrf
    // or NAME when that file exists; else empty.
    static std::string masterPathOf(const std::string &path);
    // Whether a file begins with what a master file's control record holds.
    static bool looksLikeMasterFile(const std::string &path);
    // Whether the first size bytes of a file are a master file's control record (64 bytes).
    static bool holdsControlRecord(const std::uint8_t *bytes, std::size_t size);

private:
    struct Layout;
    static const Layout &layoutOf(MasterLayout layout);

    // Reads size bytes at offset into out through window; answers how many the file had.
    std::size_t readAt(Window &window, std::uint64_t offset, std::size_t size,
                       std::uint8_t *out) const;
    // The pointer of an MFN from the XRF; false past its end. blockBad: the block it stands
    // in does not hold its own number.
    bool pointerOf(Window &window, std::uint32_t mfn, std::int32_t &pointer, bool &blockBad) const;
    // Reads and checks the record at offset with the current layout; fills record, or
    // answers why it is bad. wanted 0: any MFN up to nextMfn.
    std::string readRecord(Window &window, std::uint64_t offset, std::uint32_t wanted,
                           MasterRecord &record) const;
    // Why the leader at offset does not fit layout (empty: it fits), without reading on.
    std::string checkLeader(Window &window, const Layout &layout, std::uint64_t offset,
                            std::uint32_t wanted, std::uint32_t *mfrl = nullptr) const;
    void findLayoutFromPointers();
    void findLayoutByWalking();
    void indexByWalking();
    bool nextFromXrf(MasterRecord &record,
                     const std::function<void(const MasterBadRecord &)> &onBad);
    bool nextWalked(MasterRecord &record,
                    const std::function<void(const MasterBadRecord &)> &onBad);

    Options m_options;
    std::string m_mstPath;
    std::string m_xrfPath;
    int m_mst = -1;
    int m_xrf = -1;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_xrfSize = 0;
    std::uint32_t m_nextMfn = 1;
    int m_shift = 0;
    MasterLayout m_layout = MasterLayout::Packed18;
    bool m_layoutKnown = false;
    MasterCounts m_counts;
    std::vector<std::string> m_warnings;

    // The window next(), the layout's search and the walk read through.
    Window m_window;
    std::uint32_t m_mfn = 0; // next(): the MFN last read

    // Walking: the offset of the last copy found of each MFN, in MFN order.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> m_walked;
    std::size_t m_walkAt = 0;
    std::vector<MasterBadRecord> m_walkBad; // regions met while walking, handed out first
};
