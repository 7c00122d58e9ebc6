/*
 * Reads the zip container of an .xlsx workbook into memory, hands out its parts by name and writes
 * packages back. The bytes are checked for their file type and then indexed entry by entry; a part
 * is unpacked only when ReadPart asks for it, so damage inside one shows up then and not on
 * opening. The libzip archive reads from the bytes the package holds, and an entry's number in the
 * list is also its number in the archive. Saving builds the whole new archive in memory, and
 * putting it on disk is a separate last step. Failures found along the way are thrown as
 * AutomationError.
 */
#include "sources/XlsxPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "sources/AtomicFile.h"
#include "sources/AutomationError.h"
#include "sources/Utf.h"
#include "sources/XmlText.h"

namespace kalnor::xlsx {

namespace {

/// The deflate level of the parts a save writes anew.
constexpr zip_uint32_t kDeflateLevel = 6;

// Both old .xls workbooks and password-protected .xlsx ones start with these bytes; CheckMagic
// tells them apart through IsEncryptedPackage.
constexpr unsigned char kOleMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Throws, so a caller must first release whatever no object owns: file descriptors, libzip
// sources, zip_error_t contents.
[[noreturn]] void Fail(const std::string& message) { throw AutomationError(message); }

// Returns a copy because libzip's text belongs to `error` and goes away with zip_error_fini.
std::string ZipErrorText(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text ? text : "unknown error";
}

/// Why libzip failed on an entry: its own description, or "数据已损坏" when it recorded none
/// (its text for that would be "No error").
std::string EntryErrorText(zip_error_t* error) {
    if (error == nullptr || zip_error_code_zip(error) == ZIP_ER_OK) return "数据已损坏";
    return ZipErrorText(error);
}

// The size is compared first, so input shorter than the magic, even empty, is a plain mismatch and
// memcmp never reads past its end.
bool StartsWith(const std::vector<char>& bytes, const unsigned char* magic, std::size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
}

/// Whether an OLE compound file holds an encrypted OOXML package: its directory names the
/// stream "EncryptedPackage" (names are stored in UTF-16LE).
bool IsEncryptedPackage(const std::vector<char>& bytes) {
    // Built unit by unit with the low byte first: 'E' (U+0045) gives 45 00. The zero bytes are
    // part of the pattern, so it must not pass through a C string.
    static const std::u16string_view kName = u"EncryptedPackage";
    std::string pattern;
    for (const char16_t c : kName) {
        pattern += static_cast<char>(c & 0xFF);
        pattern += static_cast<char>(c >> 8);
    }
    // Looks through all the bytes instead of walking the OLE directory.
    return std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end()) != bytes.end();
}

// The OLE check comes first so that encrypted and old workbooks get advice of their own instead of
// the general "not a workbook" message. An archive without entries (PK 5 6) passes here; its
// missing parts are noticed only when they are read.
void CheckMagic(const std::vector<char>& bytes, const std::string& name) {
    if (StartsWith(bytes, kOleMagic, sizeof kOleMagic)) {
        if (IsEncryptedPackage(bytes)) {
            Fail("工作簿“" + name +
                 "”已加密（设置了打开密码），无法读取。请先在 Excel 或 LibreOffice "
                 "中取消密码，另存为 .xlsx 工作簿。");
        }
        Fail("不支持旧版 Excel 97-2003 工作簿（.xls）格式：“" + name +
             "”。请先用 Excel 或 LibreOffice 另存为 .xlsx 工作簿。");
    }
    static constexpr unsigned char kZipLocal[] = {'P', 'K', 3, 4};
    static constexpr unsigned char kZipEmpty[] = {'P', 'K', 5, 6};
    if (!StartsWith(bytes, kZipLocal, 4) && !StartsWith(bytes, kZipEmpty, 4)) {
        Fail("文件“" + name + "”不是 Excel 工作簿（.xlsx）。");
    }
}

}  // namespace

// For messages only: bytes that are not UTF-8 show as U+FFFD, so the result cannot be turned back
// into the path.
std::string PathText(const std::filesystem::path& path) { return PathDisplayUtf8(path); }

// Takes the type and size from the open descriptor, not from the path, so they describe the very
// file that is then read.
std::unique_ptr<Package> Package::OpenFile(const std::filesystem::path& path) {
    const std::string name = PathText(path);
    // Opened without waiting: a named pipe or a device must be refused, not read until it ends.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Fail("无法打开文件“" + name + "”：" + std::strerror(errno) + "。");
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Kept before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        Fail("无法打开文件“" + name + "”：" + std::strerror(error) + "。");
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        Fail("无法打开文件“" + name + "”：它是一个文件夹。");
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        Fail("无法打开文件“" + name + "”：它不是普通文件。");
    }
    if (static_cast<std::uint64_t>(info.st_size) > kMaxFileSize) {
        ::close(fd);
        Fail("文件“" + name + "”太大（超过 1 GB），无法打开。");
    }
    std::vector<char> bytes;
    // The descriptor is a bare int, so it has to be closed by hand when the allocation throws.
    try {
        bytes.resize(static_cast<std::size_t>(info.st_size));
    } catch (...) {
        ::close(fd);
        throw;
    }
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file became shorter after fstat; the size comparison below then reports
        // it, as it does a read error. If the file grew, only the size seen by fstat is read.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != bytes.size()) Fail("无法读取文件“" + name + "”。");
    return OpenBytes(std::move(bytes), name);
}

// The bytes move into the package before libzip sees them, because the source made from them
// points into bytes_ without copying. bytes_ must therefore not change while archive_ is open.
// When a later step throws, the unique_ptr destroys the package and its destructor drops the
// archive.
std::unique_ptr<Package> Package::OpenBytes(std::vector<char> bytes, std::string name) {
    CheckMagic(bytes, name);
    std::unique_ptr<Package> package(new Package());
    package->bytes_ = std::move(bytes);
    package->name_ = std::move(name);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(package->bytes_.data(), package->bytes_.size(), 0, &error);
    if (source == nullptr) {
        const std::string text = ZipErrorText(&error);
        zip_error_fini(&error);
        Fail("无法打开工作簿“" + package->name_ + "”：" + text);
    }
    package->archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (package->archive_ == nullptr) {
        // libzip takes over the source only when opening succeeds; after a failure it is still
        // ours to free.
        zip_source_free(source);
        const std::string text = ZipErrorText(&error);
        zip_error_fini(&error);
        Fail("工作簿“" + package->name_ + "”已损坏，或不是 Excel 工作簿（.xlsx）：" + text + "。");
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(package->archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Raw names are the bytes as stored, with no conversion to UTF-8.
        if (zip_stat_index(package->archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) !=
                0 ||
            (st.valid & ZIP_STAT_NAME) == 0) {
            Fail("工作簿“" + package->name_ + "”已损坏：无法读取压缩包目录。");
        }
        Entry entry;
        entry.name = st.name;
        entry.lowerName = AsciiLower(entry.name);
        // A size the directory does not give counts as 0, so ReadPart rejects such an entry as
        // soon as it yields a byte.
        entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        entry.packedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
        entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : ZIP_CM_STORE;
        entry.encrypted =
            (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        // Part names are compared ignoring case, so two entries whose names differ in case
        // alone are the same part as well; which one is meant cannot be told, and a package
        // cannot be written with one name twice.
        const auto [held, added] =
            package->byLowerName_.emplace(entry.lowerName, static_cast<std::uint64_t>(i));
        // The entry already held has a lower number than i, so it is in entries_ although this one
        // is not yet. Each round adds one entry or throws, which keeps positions equal to archive
        // numbers.
        if (!added) {
            const std::string& first = package->entries_[held->second].name;
            Fail("工作簿“" + package->name_ + "”已损坏：压缩包中部件 " + entry.name +
                 (first == entry.name ? " 出现了两次"
                                      : " 与 " + first + " 同名（部件名不区分大小写）") +
                 "。");
        }
        package->entries_.push_back(std::move(entry));
    }
    return package;
}

// zip_discard closes without writing. It runs before the members are destroyed, so bytes_ outlives
// the archive reading from it.
Package::~Package() {
    if (archive_ != nullptr) zip_discard(archive_);
}

std::optional<std::uint64_t> Package::FindPart(std::string_view partName) const {
    // Drops one leading slash, so "/xl/workbook.xml" finds "xl/workbook.xml".
    if (!partName.empty() && partName.front() == '/') partName.remove_prefix(1);
    const auto it = byLowerName_.find(AsciiLower(partName));
    if (it == byLowerName_.end()) return std::nullopt;
    return it->second;
}

// `optional` excuses only a missing part; one that is encrypted, too large or damaged throws
// either way.
std::optional<std::string> Package::ReadPart(std::string_view partName, bool optional) const {
    const auto index = FindPart(partName);
    if (!index) {
        if (optional) return std::nullopt;
        Fail("工作簿“" + name_ + "”已损坏：缺少部件 " + std::string(partName) + "。");
    }
    const Entry& entry = entries_[*index];
    if (entry.encrypted) Fail("工作簿“" + name_ + "”的内容已加密，无法读取。");
    // Checked before anything is allocated or unpacked. Dividing the size, rather than multiplying
    // packedSize, cannot overflow and also copes with a packed size of 0. Entries up to
    // kRatioCheckSize are exempt from the ratio.
    if (entry.size > kMaxPartSize ||
        (entry.size > kRatioCheckSize && entry.size / kMaxPackRatio > entry.packedSize)) {
        Fail("工作簿“" + name_ + "”的部件 " + entry.name +
             " 解压后过大（可能是恶意构造的压缩包），已拒绝打开。");
    }
    zip_file_t* file = zip_fopen_index(archive_, *index, 0);
    if (file == nullptr) {
        Fail("工作簿“" + name_ + "”已损坏：无法读取部件 " + entry.name + "（" +
             EntryErrorText(zip_get_error(archive_)) + "）。");
    }
    // One byte more than the directory promises, to see whether the entry holds more.
    std::string data;
    data.resize(static_cast<std::size_t>(entry.size) + 1);
    std::size_t filled = 0;
    std::string reason;
    while (true) {
        const zip_int64_t got = zip_fread(file, data.data() + filled, data.size() - filled);
        if (got < 0) {
            // Copied now, since the error belongs to `file` and is gone after zip_fclose.
            reason = EntryErrorText(zip_file_get_error(file));
            break;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        if (filled == data.size()) break;
    }
    zip_fclose(file);
    // For a recorded size of 100 the buffer holds 101 bytes: a sound entry stops at 100, a longer
    // one fills all 101 and a shorter one ends below 100, so both of the latter differ.
    if (reason.empty() && filled != entry.size) {
        reason = "数据已损坏：解压后的大小与压缩包目录记载的 " + std::to_string(entry.size) +
                 " 字节不符";
    }
    if (!reason.empty()) {
        Fail("工作簿“" + name_ + "”已损坏：部件 " + entry.name + " 无法解压（" + reason + "）。");
    }
    data.resize(filled);
    return data;
}

namespace {

/// Writes a package into memory: `add` puts its entries into the open archive and returns what
/// went wrong (empty when nothing did). Fails with "保存工作簿失败：…" on any error.
std::vector<char> WritePackage(const std::function<std::string(zip_t*)>& add) {
    zip_error_t error;
    zip_error_init(&error);
    auto failWith = [&](const std::string& what) {
        zip_error_fini(&error);
        Fail("保存工作簿失败：" + what + "。");
    };
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (target == nullptr) failWith(ZipErrorText(&error));
    // Opening hands one reference to the archive, which gives it up when closed or discarded. This
    // second one keeps the buffer alive so that the result can be read back.
    zip_source_keep(target);
    zip_t* out = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (out == nullptr) {
        // The failed open took no reference, so both are released here.
        zip_source_free(target);
        zip_source_free(target);
        failWith(ZipErrorText(&error));
    }
    std::string problem = add(out);
    // Entry data is read only now, in zip_close, so the buffers `add` passed in must still exist.
    // A failed zip_close leaves the archive open, hence the zip_discard below.
    if (problem.empty() && zip_close(out) != 0) problem = zip_strerror(out);
    if (!problem.empty()) {
        zip_discard(out);
        zip_source_free(target);
        failWith(problem);
    }
    std::vector<char> bytes;
    bool readFailed = zip_source_open(target) != 0;
    if (!readFailed) {
        char buffer[1 << 16];
        zip_int64_t got = 0;
        while ((got = zip_source_read(target, buffer, sizeof buffer)) > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        readFailed = got < 0;
        zip_source_close(target);
    }
    zip_source_free(target);
    if (readFailed) failWith("无法取得写出的数据");
    zip_error_fini(&error);
    return bytes;
}

}  // namespace

// Keys of `replaced` are entry numbers as FindPart returns them; a number beyond the last entry is
// ignored. Entries keep their order and names, and those without a replacement are taken from the
// open archive.
std::vector<char> Package::Write(const std::map<std::uint64_t, std::string>& replaced) const {
    return WritePackage([&](zip_t* out) {
        std::string problem;
        for (std::uint64_t i = 0; i < entries_.size() && problem.empty(); ++i) {
            const Entry& entry = entries_[i];
            const auto change = replaced.find(i);
            zip_source_t* source =
                change != replaced.end()
                    ? zip_source_buffer(out, change->second.data(), change->second.size(), 0)
                    : zip_source_zip(out, archive_, i, 0, 0, -1);
            if (source == nullptr) {
                problem = zip_strerror(out);
                break;
            }
            const zip_int64_t index =
                zip_file_add(out, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
            if (index < 0) {
                // A source belongs to the archive only once zip_file_add succeeds.
                zip_source_free(source);
                problem = zip_strerror(out);
                break;
            }
            // Stored entries stay stored (libzip would deflate them); new parts are deflated at
            // zlib's usual level (libzip's own default is the slowest, best level).
            const bool changed = change != replaced.end();
            const std::int32_t method =
                changed ? ZIP_CM_DEFLATE
                        : (entry.method == ZIP_CM_STORE ? ZIP_CM_STORE : ZIP_CM_DEFAULT);
            const zip_uint32_t level = changed ? kDeflateLevel : 0;
            if (zip_set_file_compression(out, static_cast<zip_uint64_t>(index), method, level) !=
                0) {
                // Needs no break: the loop condition stops at the first problem.
                problem = zip_strerror(out);
            }
        }
        return problem;
    });
}

// Adds the parts in the order given, with names taken as UTF-8. A name given twice makes
// zip_file_add fail, and with it the whole save. Level 0 means libzip's default level, not
// "uncompressed".
std::vector<char> WriteNewPackage(const std::vector<std::pair<std::string, std::string>>& parts,
                                  int level) {
    return WritePackage([&](zip_t* out) {
        std::string problem;
        for (const auto& [name, contents] : parts) {
            zip_source_t* source = zip_source_buffer(out, contents.data(), contents.size(), 0);
            if (source == nullptr) {
                problem = zip_strerror(out);
                break;
            }
            const zip_int64_t index = zip_file_add(out, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
                problem = zip_strerror(out);
                break;
            }
            if (zip_set_file_compression(out, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                         static_cast<zip_uint32_t>(level)) != 0) {
                problem = zip_strerror(out);
                break;
            }
        }
        return problem;
    });
}

// `bytes` is passed on as a view, without a copy; an empty reason means success.
void WriteFileAtomically(const std::filesystem::path& target, const std::vector<char>& bytes) {
    const std::string reason =
        ReplaceFileAtomically(target, {std::string_view(bytes.data(), bytes.size())});
    if (!reason.empty()) Fail("无法保存工作簿“" + PathText(target) + "”：" + reason + "。");
}

}  // namespace kalnor::xlsx
