/*
 * Reads the records of a master file, either through the pointers of its cross-reference file or
 * by walking it from the front. The constructor checks the control record and finds which of four
 * layouts the records have; for a walk it also indexes the last copy of each MFN. After that
 * next() hands out records in MFN order, through readMfn and pointerOf or from the index, and both
 * ways end in readRecord, which has checkLeader test the leader first. Reads of the master file go
 * through a Window the caller passes, which caches a stretch of the file. A record's bytes may
 * point into that Window, so they hold until the next read through it.
 */
#include "records/MasterFile.h"

#include "platform/ByteFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

constexpr std::size_t kControlRecord = 64;
constexpr std::size_t kBlock = 512;
// A cross-reference block is its own number in 4 bytes and then 127 pointers of 4 bytes: 4 + 127 x
// 4 = 512.
constexpr std::size_t kPointersPerBlock = 127;
// Must stay a multiple of kPage, as aligned_alloc wants, and at least twice the largest read that
// readAt serves from it.
constexpr std::size_t kWindow = 256 * 1024;
// Blocks of the cross-reference file read at once.
constexpr std::size_t kXrfBlocks = 64;
constexpr std::size_t kPage = 4096;
// Records the layout is found from, at most.
constexpr int kLayoutSamples = 32;
// Regions a walk reports one by one, at most; beyond them they are only counted.
constexpr std::size_t kWalkBadKept = 10000;

// Little-endian integers of 2 or 4 bytes (the compiler makes each one load).
std::uint32_t unsignedAt(const std::uint8_t *p, int size)
{
    if (size == 2)
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

std::int32_t signedAt(const std::uint8_t *p, int size)
{
    const std::uint32_t v = unsignedAt(p, size);
    // Narrowed to 16 bits first so that the sign carries over: FF FF gives -1, where widening
    // alone would give 65535.
    if (size == 2)
        return std::int16_t(std::uint16_t(v));
    return std::int32_t(v);
}

// Ignores the letter case of s but not of suffix, which must be given in small letters.
bool endsWith(const std::string &s, const char *suffix)
{
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (std::size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + k])) != suffix[k])
            return false;
    return true;
}

// NAME plus an extension in the letter case the files have: lower, then upper.
std::string withExtension(const std::string &stem, const char *lower, const char *upper)
{
    // Answers an empty text when neither exists; mixed case such as ".Mst" is not tried.
    if (FileExists(stem + lower))
        return stem + lower;
    if (FileExists(stem + upper))
        return stem + upper;
    return {};
}

std::string stemOf(const std::string &path)
{
    if (endsWith(path, ".mst") || endsWith(path, ".xrf"))
        return path.substr(0, path.size() - 4);
    return path;
}

std::string hex(std::uint32_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const int d = (v >> shift) & 15;
        // Leading zeros are dropped, but the last digit is written in any case, so that 0 gives
        // "0x0" and 31 gives "0x1F".
        started = started || d != 0 || shift == 0;
        if (started)
            s += digits[d];
    }
    return s;
}

} // namespace

// Where each item of a record's leader and directory stands, per layout.
struct MasterFile::Layout
{
    MasterLayout id;
    int leader;
    int lengthSize; // of MFRL and BASE
    // Tells the layouts apart: a record fits one when the number here equals the size of leader
    // and directory in that layout.
    int base; // offsets in the leader
    int fields;
    int status;
    int entry; // size of a directory entry
    int positionAt; // in an entry; the tag is its first two bytes
    int numberSize; // of an entry's position and length
    // The 2-byte layouts can say no more than 32767; the 4-byte ones are held to 1 MiB, which also
    // bounds the memory a damaged length can ask for.
    std::int32_t longest; // MFRL at most
};

const MasterFile::Layout &MasterFile::layoutOf(MasterLayout layout)
{
    // Indexed by the enum's value, so the rows must stand in its order. An entry is tag, position
    // and length: 2 + 2 + 2 = 6 bytes in the first two, 2 + 4 + 4 = 10 in Wide22, and 12 in
    // Wide24, where two filler bytes follow the tag.
    static const Layout layouts[] = {
        {MasterLayout::Packed18, 18, 2, 12, 14, 16, 6, 2, 2, 32767},
        {MasterLayout::Aligned20, 20, 2, 14, 16, 18, 6, 2, 2, 32767},
        {MasterLayout::Wide24, 24, 4, 16, 20, 22, 12, 4, 4, 1 << 20},
        {MasterLayout::Wide22, 22, 4, 14, 18, 20, 10, 2, 4, 1 << 20},
    };
    return layouts[int(layout)];
}

const char *masterLayoutName(MasterLayout layout)
{
    switch (layout) {
    case MasterLayout::Packed18:
        return "L18";
    case MasterLayout::Aligned20:
        return "L20";
    case MasterLayout::Wide24:
        return "FFI24";
    case MasterLayout::Wide22:
        return "FFI22";
    }
    return "?";
}

// Finds the master file a path stands for: the .mst file itself, the one beside an .xrf file, or
// the one whose name without extension was given. "BOOKS" finds BOOKS.mst, then BOOKS.MST. The
// answer is empty when there is none, or when the path names an existing file of another kind.
std::string MasterFile::masterPathOf(const std::string &path)
{
    const std::string stem = stemOf(path);
    if (endsWith(path, ".mst"))
        return FileExists(path) ? path : std::string();
    if (endsWith(path, ".xrf") || !FileExists(path))
        return withExtension(stem, ".mst", ".MST");
    return {};
}

bool MasterFile::looksLikeMasterFile(const std::string &path)
{
    // Only a regular file is opened to look: opening and closing a FIFO would take the
    // writer's reader away, and the run's own open would then wait for ever.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The path may have come to name something else since the stat: O_NONBLOCK keeps the open from
    // waiting on a FIFO, and the fstat below looks at what was really opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    std::uint8_t c[kControlRecord];
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool whole = regular && ::pread(fd, c, sizeof c, 0) == ssize_t(sizeof c);
    ::close(fd);
    if (!whole)
        return false;
    return holdsControlRecord(c, sizeof c);
}

// Stricter than the constructor, because here the bytes alone must tell a master file from other
// files: the constructor takes a shift of up to 10 and does not look at the type or the reserved
// words.
bool MasterFile::holdsControlRecord(const std::uint8_t *c, std::size_t size)
{
    if (size < kControlRecord)
        return false;
    // CTLMFN 0, a positive next MFN, a last block from 1, a next position inside a block,
    // the type 0 or 1 and a pointer shift of at most 6; the reserved words are zero.
    const std::int32_t nextMfn = signedAt(c + 4, 4);
    const std::int32_t lastBlock = signedAt(c + 8, 4);
    const int nextPosition = signedAt(c + 12, 2);
    for (int k = 16; k < int(kControlRecord); ++k)
        if (c[k] != 0)
            return false;
    return unsignedAt(c, 4) == 0 && nextMfn >= 1 && lastBlock >= 1 && nextPosition >= 0
        && nextPosition <= int(kBlock) && c[14] <= 1 && c[15] <= 6;
}

MasterFile::MasterFile(const std::string &path, Options options) : m_options(options)
{
    m_mstPath = masterPathOf(path);
    // Nothing was found, so a likely name is made up; the open then fails with an error that names
    // it.
    if (m_mstPath.empty())
        m_mstPath = endsWith(path, ".mst") ? path : stemOf(path) + ".mst";
    m_mst = ::open(m_mstPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_mst < 0)
        throw EInOutError(EInOutError::Operation::OpenInput, m_mstPath, errno);
    struct stat info
    {
    };
    if (::fstat(m_mst, &info) != 0) {
        // Kept before the close, which may change errno.
        const int error = errno;
        ::close(m_mst);
        throw EInOutError(EInOutError::Operation::ReadInput, m_mstPath, error);
    }
    m_fileSize = std::uint64_t(info.st_size);
    std::uint8_t c[kControlRecord] = {};
    // Does not return. A constructor that throws gets no destructor call, so the descriptors have
    // to be closed here by hand.
    const auto refuse = [&](const std::string &why) {
        ::close(m_mst);
        if (m_xrf >= 0)
            ::close(m_xrf);
        throw EInOutError(m_mstPath + ": " + why, EINVAL);
    };
    // Needs m_fileSize already set, since readAt cuts a read off at the file's size.
    if (readAt(m_window, 0, sizeof c, c) < sizeof c)
        refuse("the file is shorter than a master file's control record (64 bytes)");
    const std::int32_t nextMfn = signedAt(c + 4, 4);
    if (unsignedAt(c, 4) != 0 || nextMfn < 1)
        refuse("the file does not begin with a master file's control record (CTLMFN "
               + std::to_string(signedAt(c, 4)) + ", NXTMFN " + std::to_string(nextMfn) + ")");
    m_nextMfn = std::uint32_t(nextMfn);
    m_shift = c[15];
    if (m_shift > 10)
        refuse("the pointer shift in the control record (byte 15) is " + std::to_string(m_shift)
               + ", more than a master file uses");
    const std::uint64_t lastBlock = unsignedAt(c + 8, 4);
    // Warns when the file is shorter than the blocks in use and also ends inside a block. With
    // 1000 bytes and a last block of 3, 1536 is more than 1000 and 488 bytes are left over, so the
    // cut lies in block 2.
    if (lastBlock * kBlock > m_fileSize && m_fileSize % kBlock != 0)
        m_warnings.push_back("the master file ends at byte " + std::to_string(m_fileSize)
                             + ", inside block " + std::to_string(m_fileSize / kBlock + 1)
                             + ", where its control record says blocks 1 to "
                             + std::to_string(lastBlock) + " are in use: it was cut short");

    if (!options.walk) {
        // The extension's letter case is looked up anew, so BOOKS.mst may go with BOOKS.XRF.
        m_xrfPath = withExtension(stemOf(m_mstPath), ".xrf", ".XRF");
        if (m_xrfPath.empty())
            refuse("there is no cross-reference file (" + stemOf(m_mstPath)
                   + ".xrf) beside it; without one, the master file can only be walked from "
                     "the front (--walk), which finds old copies of records too");
        m_xrf = ::open(m_xrfPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_xrf < 0) {
            const int error = errno;
            ::close(m_mst);
            throw EInOutError(EInOutError::Operation::OpenInput, m_xrfPath, error);
        }
        if (::fstat(m_xrf, &info) == 0)
            m_xrfSize = std::uint64_t(info.st_size);
        if (m_xrfSize % kBlock != 0)
            m_warnings.push_back("the cross-reference file's size (" + std::to_string(m_xrfSize)
                                 + " bytes) is no whole number of 512-byte blocks");
        // The layout search knows neither the path nor the open files: refuse puts the path before
        // its message and closes them.
        try {
            findLayoutFromPointers();
        } catch (const EInOutError &e) {
            refuse(e.what());
        }
        // The search already read cross-reference blocks and may have warned of them. Those
        // warnings are moved out now, as m_warnedUpTo keeps them from being said again later.
        for (std::string &warning : m_window.warnings)
            m_warnings.push_back(std::move(warning));
        m_window.warnings.clear();
        m_mfn = 0;
    } else {
        try {
            // The order matters: the index is built with the layout found here, and is left empty
            // when none was found.
            findLayoutByWalking();
            indexByWalking();
        } catch (const EInOutError &e) {
            refuse(e.what());
        }
    }
}

MasterFile::~MasterFile()
{
    if (m_mst >= 0)
        ::close(m_mst);
    if (m_xrf >= 0)
        ::close(m_xrf);
}

MasterFile::Window::Window()
    : m_bytes(static_cast<std::uint8_t *>(std::aligned_alloc(kPage, kWindow))),
      m_xrf(kXrfBlocks * kBlock)
{
    if (!m_bytes)
        throw std::bad_alloc();
}

// Copies up to size bytes at offset into out and answers how many there were: fewer at the end of
// the file, 0 beyond it. A failed read throws.
std::size_t MasterFile::readAt(Window &window, std::uint64_t offset, std::size_t size,
                               std::uint8_t *out) const
{
    // Comes first so that the subtraction below cannot wrap.
    if (offset >= m_fileSize)
        return 0;
    size = std::size_t(std::min<std::uint64_t>(size, m_fileSize - offset));
    // A pread may give less than was asked or be interrupted, so it is repeated until all is there
    // or the file ends.
    const auto direct = [&](std::uint8_t *to, std::uint64_t at, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(m_mst, to + got, n - got, off_t(at + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                throw EInOutError(EInOutError::Operation::ReadInput, m_mstPath, errno);
            if (r == 0)
                break;
            got += std::size_t(r);
        }
        return got;
    };
    // A window starts up to 4095 bytes before the offset, so a read of at most half its size
    // surely fits after that. Larger ones go straight to the caller's memory and leave the window
    // as it is.
    if (size > kWindow / 2) {
        const std::size_t got = direct(out, offset, size);
        // The furthest byte reached; it does not go back when a pointer leads to an earlier part
        // of the file.
        window.m_done = std::max(window.m_done, offset + got);
        return got;
    }
    // Loaded anew unless the whole request lies inside. The start is rounded down to a page:
    // offset 300000 gives a window from 299008.
    if (offset < window.m_start || offset + size > window.m_start + window.m_size) {
        window.m_start = offset - offset % kPage;
        window.m_size = direct(window.m_bytes.get(), window.m_start, kWindow);
        window.m_done = std::max(window.m_done, window.m_start + window.m_size);
    }
    const std::size_t have =
        std::size_t(std::min<std::uint64_t>(size, window.m_start + window.m_size - offset));
    std::memcpy(out, window.m_bytes.get() + (offset - window.m_start), have);
    return have;
}

// The highest MFN the cross-reference file has room for, used or not. A file of 1300 bytes is two
// whole blocks and 276 bytes of a third, so 3 x 127 = 381.
std::uint64_t MasterFile::mfnsInCrossReference() const
{
    // A last block of fewer than 4 bytes holds no pointer.
    return (m_xrfSize / kBlock + (m_xrfSize % kBlock >= 4 ? 1 : 0)) * kPointersPerBlock;
}

// Fetches the pointer of an MFN, which must be at least 1. False means that the file has no place
// for it; blockBad means that the block carries another block's number, and the pointer is set all
// the same for the caller to judge.
bool MasterFile::pointerOf(Window &window, std::uint32_t mfn, std::int32_t &pointer,
                           bool &blockBad) const
{
    // MFN 127 is the last pointer of block 1, and MFN 128 the first of block 2.
    const std::uint64_t number = (mfn - 1) / kPointersPerBlock + 1;
    // The file's size says which block is the last: a sign gone wrong loses no record.
    if ((number - 1) * kBlock >= m_xrfSize)
        return false;
    // MFNs asked for in order mostly share a block, so its checks are done once and their results
    // kept in the window.
    if (window.m_xrfNumber != number) {
        window.m_xrfNumber = number;
        // Blocks are read kXrfBlocks at a time, from a multiple of it.
        const std::uint64_t first = (number - 1) / kXrfBlocks * kXrfBlocks + 1;
        if (window.m_xrfFirst != first || window.m_xrfGot == 0) {
            window.m_xrfFirst = first;
            window.m_xrfGot = 0;
            const off_t at = off_t((first - 1) * kBlock);
            const std::size_t want = window.m_xrf.size();
            while (window.m_xrfGot < want) {
                const ssize_t r = ::pread(m_xrf, window.m_xrf.data() + window.m_xrfGot,
                                          want - window.m_xrfGot, at + off_t(window.m_xrfGot));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0)
                    throw EInOutError(EInOutError::Operation::ReadInput, m_xrfPath, errno);
                if (r == 0)
                    break;
                window.m_xrfGot += std::size_t(r);
            }
            // The part the file did not fill becomes zeros, so the missing pointers of a block cut
            // short read as 0, which readMfn takes for unused MFNs.
            std::fill(window.m_xrf.begin() + std::ptrdiff_t(window.m_xrfGot), window.m_xrf.end(),
                      0);
        }
        const std::size_t from = std::size_t(number - first) * kBlock;
        const std::size_t got =
            window.m_xrfGot > from ? std::min(kBlock, window.m_xrfGot - from) : 0;
        window.m_xrfBlock = window.m_xrf.data() + from;
        // Not even the block's number is there: the MFN counts as beyond the end.
        window.m_xrfMissing = got < 4;
        // |XRFPOS| is the block's number; negative on the last block.
        const std::int32_t position = signedAt(window.m_xrfBlock, 4);
        // Widened before the sign is turned, as the lowest 32-bit value has no positive
        // counterpart.
        const std::uint64_t said =
            position < 0 ? std::uint64_t(-std::int64_t(position)) : std::uint64_t(position);
        window.m_xrfBad = said != number;
        const bool last = got < kBlock || number * kBlock >= m_xrfSize;
        // Said once of each block, however often it is read again.
        if (!window.m_xrfMissing && number > window.m_warnedUpTo) {
            window.m_warnedUpTo = number;
            // The sign is judged only in a block that holds its own number; in another it would
            // tell nothing about this one.
            if ((position < 0) != last && !window.m_xrfBad)
                window.warnings.push_back("block " + std::to_string(number)
                                          + " of the cross-reference file "
                                          + (position < 0 ? "says it is the last, and is not"
                                                          : "is the last and does not say so"));
        }
    }
    if (window.m_xrfMissing)
        return false;
    blockBad = window.m_xrfBad;
    // The 4 bytes of the block's number are skipped: MFN 130 is in slot 2 of block 2, at byte 4 +
    // 4 x 2 = 12.
    pointer = signedAt(window.m_xrfBlock + 4 + 4 * ((mfn - 1) % kPointersPerBlock), 4);
    return true;
}

// Tests whether a record in layout l can start at offset; answers an empty text, or the first
// reason why not. With wanted 0, as in a walk, any MFN below the next one to be assigned will do.
// As it depends on l and not on m_layout, the layout searches can try each layout with it.
std::string MasterFile::checkLeader(Window &window, const Layout &l, std::uint64_t offset,
                                    std::uint32_t wanted, std::uint32_t *mfrlOut) const
{
    std::uint8_t h[24];
    if (offset < kControlRecord)
        return "it would overlap the control record (byte " + std::to_string(offset) + ")";
    if (offset >= m_fileSize)
        return "it lies beyond the end of the master file (" + std::to_string(m_fileSize)
            + " bytes)";
    // Most leaders stand whole in the window: taken in one move of the longest leader's size.
    const bool inWindow =
        offset >= window.m_start && offset + sizeof h <= window.m_start + window.m_size;
    if (inWindow)
        std::memcpy(h, window.m_bytes.get() + (offset - window.m_start), sizeof h);
    // Outside the window just the layout's own leader is asked for, so a short record at the very
    // end of the file is not refused for lack of 24 bytes.
    const std::size_t got =
        inWindow ? std::size_t(l.leader) : readAt(window, offset, std::size_t(l.leader), h);
    if (got < std::size_t(l.leader))
        return "the master file ends " + std::to_string(got)
            + " bytes into the record's leader: it was cut short";
    const std::uint32_t mfn = unsignedAt(h, 4);
    if (wanted != 0 && mfn != wanted)
        return "the record there holds MFN " + std::to_string(std::int32_t(mfn)) + ", not "
            + std::to_string(wanted);
    if (wanted == 0 && (mfn == 0 || mfn >= m_nextMfn))
        return "MFN " + std::to_string(std::int32_t(mfn)) + " is not one the database assigned";
    const std::int32_t mfrl = signedAt(h + 4, l.lengthSize);
    // A negative MFRL on a current record is found in real files; its size is the length.
    const std::int64_t length = mfrl < 0 ? -std::int64_t(mfrl) : mfrl;
    const std::int32_t base = signedAt(h + l.base, l.lengthSize);
    const std::int32_t fields = signedAt(h + l.fields, 2);
    const std::int32_t status = signedAt(h + l.status, 2);
    if (fields < 0)
        return "its number of fields (NVF) is " + std::to_string(fields);
    // The strongest sign of the layout, as leader and directory must fill exactly the space before
    // the data. Three fields give 18 + 6 x 3 = 36 in L18 and 24 + 12 x 3 = 60 in Wide24.
    if (base != l.leader + l.entry * fields)
        return "its BASE is " + std::to_string(base) + " where its " + std::to_string(fields)
            + " fields put the data at " + std::to_string(l.leader + l.entry * fields);
    if (status != 0 && status != 1)
        return "its STATUS is " + std::to_string(status) + ", neither 0 (active) nor 1 (deleted)";
    if (length < base || length > l.longest)
        return "its length (MFRL " + std::to_string(mfrl) + ") "
            + (length < base
                   ? "is shorter than its leader and directory (" + std::to_string(base) + " bytes)"
                   : "is longer than a record may be (" + std::to_string(l.longest) + " bytes)");
    // Past this point the whole record lies within the file's size, so readRecord can go by the
    // length.
    if (offset + std::uint64_t(length) > m_fileSize)
        return "its length (" + std::to_string(length) + " bytes) runs past the end of the "
            + "master file (" + std::to_string(m_fileSize) + " bytes): it was cut short";
    if (mfrlOut)
        *mfrlOut = std::uint32_t(length);
    return {};
}

// Reads the record at offset in the layout found before and checks its directory; answers an empty
// text or the reason it is bad. After a reason, record may be partly filled and is not to be used,
// apart from the MFN that indexByWalking reports.
std::string MasterFile::readRecord(Window &window, std::uint64_t offset, std::uint32_t wanted,
                                   MasterRecord &record) const
{
    const Layout &l = layoutOf(m_layout);
    std::uint32_t length = 0;
    if (std::string why = checkLeader(window, l, offset, wanted, &length); !why.empty())
        return why;
    if (offset >= window.m_start && offset + length <= window.m_start + window.m_size) {
        // Most records stand in the window the leader was read through: handed out there.
        record.bytes = std::string_view(reinterpret_cast<const char *>(window.m_bytes.get())
                                            + (offset - window.m_start),
                                        length);
    } else {
        // A record that crosses the window's end is copied into the record's own storage, whose
        // memory is used again from one record to the next.
        record.storage.resize(length);
        if (readAt(window, offset, length, reinterpret_cast<std::uint8_t *>(record.storage.data()))
            < length)
            return "the master file ends inside the record: it was cut short";
        record.bytes = record.storage;
    }
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(record.bytes.data());
    // Set before the directory is checked, so that a record with a bad directory can still be
    // reported under its MFN.
    record.mfn = unsignedAt(bytes, 4);
    record.offset = offset;
    record.deleted = signedAt(bytes + l.status, 2) == 1;
    // checkLeader has refused negative counts and made BASE agree with this one, so the directory
    // lies inside the record.
    const std::size_t count = std::size_t(signedAt(bytes + l.fields, 2));
    const std::uint32_t base = std::uint32_t(signedAt(bytes + l.base, l.lengthSize));
    record.fields.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t *e = bytes + l.leader + k * std::size_t(l.entry);
        MasterField &field = record.fields[k];
        // Only the tag's first two bytes are the tag: some files hold text in the filler.
        const std::uint32_t tag = unsignedAt(e, 2);
        const std::int32_t position = signedAt(e + l.positionAt, l.numberSize);
        const std::int32_t size = signedAt(e + l.positionAt + l.numberSize, l.numberSize);
        // The reason is written only for a bad record: this runs for every field.
        const auto which = [&] {
            return "field " + std::to_string(k + 1) + " (tag " + std::to_string(tag) + ")";
        };
        if (tag == 0)
            return which() + " has the tag 0";
        // Added up in 64 bits, so large numbers cannot wrap into range. In a record of 100 bytes
        // with BASE 36, position 60 with 4 bytes just fits, and with 5 it does not.
        if (position < 0 || size < 0
            || std::uint64_t(base) + std::uint64_t(position) + std::uint64_t(size) > length)
            return which() + " at " + std::to_string(position) + " with " + std::to_string(size)
                + " bytes lies outside the record's " + std::to_string(length - base)
                + " bytes of data";
        field.tag = std::uint16_t(tag);
        // Counted from the record's first byte, not from BASE, so it can be used on record.bytes
        // directly.
        field.start = base + std::uint32_t(position);
        field.length = std::uint32_t(size);
    }
    return {};
}

void MasterFile::findLayoutFromPointers()
{
    // Each layout is tried on the first records the XRF points to; the one most of them fit
    // is the file's. A damaged record among them does not decide it.
    int fits[4] = {};
    int sampled = 0;
    std::string firstReason;
    std::int32_t pointer = 0;
    bool blockBad = false;
    for (std::uint32_t mfn = 1;
         sampled < kLayoutSamples && pointerOf(m_window, mfn, pointer, blockBad); ++mfn) {
        // Unused and deleted MFNs and blocks with a wrong number are passed over and do not count
        // as samples.
        if (pointer <= 0 || blockBad)
            continue;
        // Made 64 bits wide before the shift, which would otherwise push high bits out.
        const std::uint64_t full = std::uint64_t(std::uint32_t(pointer)) << m_shift;
        // A pointer is the block's number times 2048 plus the byte in the block. 2112 is block 1,
        // byte 64, where the first record stands; with a shift of 3 the same place is stored as
        // 264.
        const std::uint64_t block = full >> 11;
        if (block == 0)
            continue;
        const std::uint64_t offset = (block - 1) * kBlock + (full & (kBlock - 1));
        ++sampled;
        for (int k = 0; k < 4; ++k) {
            const std::string why = checkLeader(m_window, layoutOf(MasterLayout(k)), offset, mfn);
            // The reason is kept for the first layout alone, since the message below quotes one
            // example from L18.
            if (why.empty())
                ++fits[k];
            else if (k == 0 && firstReason.empty())
                firstReason = "MFN " + std::to_string(mfn) + " at byte " + std::to_string(offset)
                    + ": " + why;
        }
    }
    // m_layoutKnown stays false here, and readMfn checks it before it reads any record.
    if (sampled == 0)
        return; // no record to read: any layout will do
    // On a tie max_element gives the first, so the earlier layout in the table wins.
    const int best = int(std::max_element(fits, fits + 4) - fits);
    if (fits[best] == 0)
        throw EInOutError("none of the records the cross-reference file points to fits a "
                          "master-file layout (L18, L20, FFI 24 or FFI 22; little-endian); "
                          "in L18, "
                              + firstReason,
                          EINVAL);
    m_layout = MasterLayout(best);
    m_layoutKnown = true;
}

void MasterFile::findLayoutByWalking()
{
    // The first record follows the control record.
    for (int k = 0; k < 4; ++k) {
        // MFN 0 as the one wanted lets any assigned MFN pass, as the first record in the file need
        // not be MFN 1.
        if (checkLeader(m_window, layoutOf(MasterLayout(k)), kControlRecord, 0).empty()) {
            m_layout = MasterLayout(k);
            m_layoutKnown = true;
            return;
        }
    }
    // A next MFN of 1 means that no record was ever assigned: the walk then simply finds nothing.
    if (m_nextMfn > 1)
        throw EInOutError("walking the master file: the bytes after the control record are "
                          "no record in any master-file layout (L18, L20, FFI 24 or FFI 22)",
                          EINVAL);
}

// Goes through the file once, jumping from record to record, and notes where the last good copy of
// each MFN starts. Where no record fits, it moves on by one step at a time until one does, and
// counts the bytes between as skipped.
void MasterFile::indexByWalking()
{
    if (!m_layoutKnown)
        return;
    const Layout &l = layoutOf(m_layout);
    std::unordered_map<std::uint32_t, std::uint64_t> last;
    MasterRecord scratch;
    std::uint64_t at = kControlRecord;
    std::uint64_t gapStart = 0;
    bool inGap = false;
    // With a pointer shift, records can start only at multiples of 2 to that power; without one
    // every byte is tried.
    const std::uint64_t step = m_shift > 0 ? (std::uint64_t(1) << m_shift) : 1;
    while (at + std::uint64_t(l.leader) <= m_fileSize) {
        std::uint32_t length = 0;
        if (checkLeader(m_window, l, at, 0, &length).empty()) {
            // Checks the directory as well, so that bytes that merely resemble a leader do not
            // make the walk jump by a false length.
            const std::string why = readRecord(m_window, at, 0, scratch);
            if (why.empty()) {
                if (inGap)
                    m_counts.bytesSkipped += at - gapStart;
                inGap = false;
                // A later copy replaces an earlier one even when it is marked deleted, so an old
                // copy does not bring back a record deleted since.
                last[scratch.mfn] = at;
                at += length;
                // On to the next possible start: with a step of 8, a record of 50 bytes at 64 ends
                // at 114, and the search goes on at 120.
                if (at % step != 0)
                    at += step - at % step;
                continue;
            }
            // A region kept here is counted in nextWalked when it is reported, and one beyond the
            // limit at once, so neither is counted twice.
            if (m_walkBad.size() < kWalkBadKept)
                m_walkBad.push_back({scratch.mfn, at, why});
            else
                ++m_counts.bad;
        }
        if (!inGap)
            gapStart = at;
        inGap = true;
        // Not by the bad record's length, which may itself be wrong and would jump over good
        // records.
        at += step;
    }
    // The rest after the last record is skipped too, be it a gap still open or a tail too short
    // for a leader. Rounding up may have put at beyond the end; the test keeps the subtraction
    // from wrapping then.
    if (inGap || at < m_fileSize)
        m_counts.bytesSkipped += m_fileSize - (inGap ? gapStart : at);
    m_walked.assign(last.begin(), last.end());
    // The map has no order; sorting the pairs puts them in MFN order, as the cross-reference way
    // gives them.
    std::sort(m_walked.begin(), m_walked.end());
}

// Hands out the next record, or false at the end. Bad records met on the way go to onBad and do
// not stop the reading.
bool MasterFile::next(MasterRecord &record,
                      const std::function<void(const MasterBadRecord &)> &onBad)
{
    return m_options.walk ? nextWalked(record, onBad) : nextFromXrf(record, onBad);
}

bool MasterFile::nextWalked(MasterRecord &record,
                            const std::function<void(const MasterBadRecord &)> &onBad)
{
    // What the walk found bad is reported on the first call, ahead of any record, and then cleared
    // so that it is said once.
    for (MasterBadRecord &bad : m_walkBad) {
        ++m_counts.bad;
        onBad(bad);
    }
    m_walkBad.clear();
    while (m_walkAt < m_walked.size()) {
        const auto [mfn, offset] = m_walked[m_walkAt++];
        // The index holds offsets only, so the record is read again, now with its MFN demanded.
        const std::string why = readRecord(m_window, offset, mfn, record);
        if (!why.empty()) {
            ++m_counts.bad;
            onBad({mfn, offset, why});
            continue;
        }
        if (record.deleted) {
            ++m_counts.logicallyDeleted;
            if (!m_options.includeDeleted)
                continue;
        } else {
            ++m_counts.active;
        }
        return true;
    }
    // The last record handed out may lie well before the end of the file; this lets the progress
    // reach the whole size.
    m_window.m_done = m_fileSize;
    return false;
}

bool MasterFile::nextFromXrf(MasterRecord &record,
                             const std::function<void(const MasterBadRecord &)> &onBad)
{
    MasterBadRecord bad;
    for (;;) {
        const Outcome outcome = readMfn(m_window, m_mfn + 1, record, bad, m_counts);
        ++m_mfn;
        // Taken over before the outcome is looked at, so that warnings from passed MFNs and from
        // the last block are not lost.
        if (!m_window.warnings.empty()) {
            for (std::string &warning : m_window.warnings)
                m_warnings.push_back(std::move(warning));
            m_window.warnings.clear();
        }
        switch (outcome) {
        case Outcome::Passed:
            continue;
        case Outcome::Record:
            return true;
        case Outcome::Bad:
            onBad(bad);
            continue;
        case Outcome::End:
            m_window.m_done = m_fileSize;
            return false;
        }
    }
}

// Deals with one MFN and answers Record, Passed, Bad with the reason in bad, or End beyond the
// cross-reference file. It changes only what it is passed, not the MasterFile, so the caller
// chooses the order of MFNs and whose counts grow.
MasterFile::Outcome MasterFile::readMfn(Window &window, std::uint32_t mfn, MasterRecord &record,
                                        MasterBadRecord &bad, MasterCounts &counts) const
{
    std::int32_t pointer = 0;
    bool blockBad = false;
    if (mfn == 0 || !pointerOf(window, mfn, pointer, blockBad))
        return Outcome::End;
    if (pointer == 0) {
        // The last block has room beyond the MFNs assigned: with a next MFN of 11, zeros at 1 to
        // 10 count as unused and those from 11 on do not.
        if (mfn < m_nextMfn)
            ++counts.unused;
        return Outcome::Passed;
    }
    // A logically deleted record's whole pointer is negated; -2048 (block 1, byte 0)
    // marks one deleted physically. With a pointer shift the mark is taken as it stands
    // and also shifted: neither can be a record, which never starts at byte 0.
    const bool negative = pointer < 0;
    const std::uint64_t stored =
        negative ? std::uint64_t(-std::int64_t(pointer)) : std::uint64_t(pointer);
    const std::uint64_t full = stored << m_shift;
    const std::uint64_t block = full >> 11;
    const std::uint64_t inBlock = full & (kBlock - 1);
    // With a shift of 3 the mark may be stored as -256, which shifted is 2048 again: block 1, byte
    // 0.
    if (pointer == -2048 || (negative && block == 1 && inBlock == 0)) {
        ++counts.physicallyDeleted;
        return Outcome::Passed;
    }
    // Settled by the pointer alone, without reading the master file.
    if (negative && !m_options.includeDeleted) {
        ++counts.logicallyDeleted;
        return Outcome::Passed;
    }
    const auto isBad = [&](std::uint64_t offset, std::string why) {
        ++counts.bad;
        bad = {mfn, offset, std::move(why)};
        return Outcome::Bad;
    };
    // No offset can be named from such a pointer, so 0 is reported.
    if (blockBad)
        return isBad(0,
                     "block " + std::to_string((mfn - 1) / kPointersPerBlock + 1)
                         + " of the cross-reference file does not hold its own number, so "
                           "its pointers cannot be trusted");
    if (block == 0)
        return isBad(0,
                     "its cross-reference pointer (" + hex(std::uint32_t(pointer))
                         + ") names block 0 of the master file, which has none");
    // Blocks count from 1: pointer 4196 is block 2, byte 100, so with no shift the record starts
    // at 512 + 100 = 612.
    const std::uint64_t offset = (block - 1) * kBlock + inBlock;
    if (offset >= m_fileSize)
        return isBad(offset,
                     "its cross-reference pointer (" + hex(std::uint32_t(pointer))
                         + ") points beyond the end of the master file ("
                         + std::to_string(m_fileSize) + " bytes)");
    if (!m_layoutKnown)
        return isBad(offset, "the master file's layout is not known");
    if (std::string why = readRecord(window, offset, mfn, record); !why.empty())
        return isBad(offset, std::move(why));
    // Either mark is enough, the negative pointer or the record's own STATUS.
    record.deleted = record.deleted || negative;
    if (record.deleted) {
        ++counts.logicallyDeleted;
        // Reached by a record whose pointer is positive but whose STATUS says deleted, which shows
        // only once it is read.
        if (!m_options.includeDeleted)
            return Outcome::Passed;
    } else {
        ++counts.active;
    }
    return Outcome::Record;
}
