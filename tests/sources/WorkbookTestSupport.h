/*
 * Builds workbook packages for tests and reads packages back. A workbook comes either from a
 * python script using openpyxl or from XML parts written by hand: a test edits a HandMade value,
 * MakeHandMade turns it into an ordered list of entries, and MakeZip packs them. Reading back goes
 * through openpyxl for cell values, through libzip for entries with their packed and unpacked
 * bytes, or through plain streams for raw bytes. The helpers share no state beyond the files on
 * disk.
 */
#pragma once

// Helpers of the workbook tests: workbooks made by openpyxl or by hand with libzip, and
// reading packages back (the folder and the shell helpers are in ShellRun.h).

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ShellRun.h"

namespace kalnor::test {

namespace fs = std::filesystem;

/// Makes a workbook with openpyxl from a JSON sheet list (see wb_make.py). Fails the test
/// when python3 or openpyxl is missing.
inline void MakeWorkbook(const fs::path& out, const std::string& specJson) {
    int status = 0;
    const std::string output = Run("/usr/bin/python3 " + Quote(SOURCES_TEST_DIR "/wb_make.py") +
                                       " " + Quote(out.string()) + " " + Quote(specJson) + " 2>&1",
                                   status);
    // A fatal assertion leaves this helper alone, not the calling test, which runs on and may then
    // fail again at opening the file.
    ASSERT_EQ(status, 0) << "wb_make.py failed (is python3-openpyxl installed?):\n" << output;
}

/// Every stored value as openpyxl reads it: "SHEET\tCELL" -> JSON text of the value.
inline std::map<std::string, std::string> ReadWithOpenpyxl(const fs::path& file) {
    int status = 0;
    const std::string output = Run("/usr/bin/python3 " + Quote(SOURCES_TEST_DIR "/wb_read.py") +
                                       " " + Quote(file.string()) + " 2>&1",
                                   status);
    // Non-fatal because gtest's ASSERT macros need a void function; the lines that were printed
    // are still parsed below.
    EXPECT_EQ(status, 0) << "openpyxl could not read " << file << ":\n" << output;
    std::map<std::string, std::string> cells;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // For "S\tA1\t12" the second tab is at 4, giving the key "S\tA1" and the value "12".
        // Without a tab the inner find gives npos, npos + 1 wraps to 0, and the outer find fails
        // too, so stray output such as a warning is skipped.
        const std::size_t second = line.find('\t', line.find('\t') + 1);
        if (second == std::string::npos) continue;
        cells[line.substr(0, second)] = line.substr(second + 1);
    }
    return cells;
}

/// Writes a zip package of `entries` (name, contents) in this order, deflated.
inline void MakeZip(const fs::path& out,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, data] : entries) {
        // The final 0 means libzip neither copies nor frees the bytes. They are read at zip_close,
        // so `entries` has to stay alive and unchanged until then, and the loop must bind by
        // reference.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        ASSERT_NE(source, nullptr);
        // Without the overwrite flag libzip refuses a name that is already in the archive, so a
        // package with one name twice cannot be made here directly.
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    // Packing and writing happen in this call; before it the file does not have its new contents.
    ASSERT_EQ(zip_close(archive), 0);
}

/// The parts of a hand-made workbook; the defaults make a one-sheet workbook whose sheet "$$$"
/// is xl/worksheets/sheet1.xml.
struct HandMade {
    std::string sheet =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)";
    // Path from the package root without a leading slash. It has to name the same part as
    // sheetTarget, which is resolved from the workbook part's folder, so change the two together.
    std::string sheetPart = "xl/worksheets/sheet1.xml";
    std::string sheetTarget = "worksheets/sheet1.xml";
    // Put into the XML unescaped, like the other text fields, so markup characters must arrive
    // already escaped.
    std::string sheetName = "$$$";
    std::string sharedStrings;  // the <sst> element's inside; none when empty
    std::string styles;         // whole styles part; none when empty
    std::string workbookPr;     // e.g. <workbookPr date1904="1"/>
    // Applies to the workbook and shared string parts. The default `sheet` and SheetXml spell out
    // their own namespace, so a test that changes this must replace the sheet as well.
    std::string mainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // Serves both as the namespace of r:id and as the prefix of the relationship types.
    std::string relNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string pkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
    // Its folder also decides where the shared strings, the styles and the workbook's
    // relationships are stored.
    std::string workbookPart = "xl/workbook.xml";
    // Whole Relationship elements; rId1 to rId3 are used by MakeHandMade, so take other ids.
    std::string extraWorkbookRels;
    // Appended last, without a relationship or a content type override of their own.
    std::vector<std::pair<std::string, std::string>> extraParts;
};

inline void MakeHandMade(const fs::path& out, const HandMade& m) {
    // "xl/workbook.xml" splits into "xl/" and "workbook.xml". Without a slash npos + 1 wraps to 0,
    // which gives an empty folder and the whole name as the file.
    const std::string folder = m.workbookPart.substr(0, m.workbookPart.rfind('/') + 1);
    const std::string file = m.workbookPart.substr(m.workbookPart.rfind('/') + 1);
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string type = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    auto override = [](const std::string& part, const std::string& contentType) {
        return "<Override PartName=\"/" + part + "\" ContentType=\"" + contentType + "\"/>";
    };
    entries.emplace_back(
        "[Content_Types].xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)" +
            override(m.workbookPart, type + "sheet.main+xml") +
            override(m.sheetPart, type + "worksheet+xml") +
            (m.sharedStrings.empty()
                 ? ""
                 : override(folder + "sharedStrings.xml", type + "sharedStrings+xml")) +
            (m.styles.empty() ? "" : override(folder + "styles.xml", type + "styles+xml")) +
            "</Types>");
    entries.emplace_back("_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" +
                                            m.pkgRelNs + "\"><Relationship Id=\"rId1\" Type=\"" +
                                            m.relNs + "/officeDocument\" Target=\"" +
                                            m.workbookPart + "\"/></Relationships>");
    // Has to stay the third entry: a test takes the workbook part by index 2.
    entries.emplace_back(m.workbookPart,
                         "<?xml version=\"1.0\"?><workbook xmlns=\"" + m.mainNs + "\" xmlns:r=\"" +
                             m.relNs + "\">" + m.workbookPr + "<sheets><sheet name=\"" +
                             m.sheetName + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    // This rId1 is the one the sheet element refers to. The rId1 in _rels/.rels belongs to a
    // different relationships part, so the two do not clash.
    std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"" + m.pkgRelNs +
                       "\"><Relationship Id=\"rId1\" Type=\"" + m.relNs + "/worksheet\" Target=\"" +
                       m.sheetTarget + "\"/>";
    if (!m.sharedStrings.empty()) {
        rels += "<Relationship Id=\"rId2\" Type=\"" + m.relNs +
                "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        entries.emplace_back(
            folder + "sharedStrings.xml",
            "<?xml version=\"1.0\"?><sst xmlns=\"" + m.mainNs + "\">" + m.sharedStrings + "</sst>");
    }
    if (!m.styles.empty()) {
        rels += "<Relationship Id=\"rId3\" Type=\"" + m.relNs + "/styles\" Target=\"styles.xml\"/>";
        entries.emplace_back(folder + "styles.xml", m.styles);
    }
    rels += m.extraWorkbookRels + "</Relationships>";
    // Relationships sit in a _rels folder beside their part: "book/main.xml" gets
    // "book/_rels/main.xml.rels".
    entries.emplace_back(folder + "_rels/" + file + ".rels", rels);
    entries.emplace_back(m.sheetPart, m.sheet);
    for (const auto& part : m.extraParts) entries.push_back(part);
    MakeZip(out, entries);
}

/// A sheet part holding `sheetData` (the inside of <sheetData>).
inline std::string SheetXml(const std::string& sheetData, const std::string& before = "") {
    // `before` lands between the worksheet tag and sheetData, the place for elements that must
    // precede the rows.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
           before + "<sheetData>" + sheetData + "</sheetData></worksheet>";
}

/// One entry of a package as stored.
struct StoredEntry {
    std::string name;
    std::int32_t method = 0;
    std::string packed;    // the stored (compressed) bytes
    std::string unpacked;  // the contents
};

/// Every entry of a package in order.
inline std::vector<StoredEntry> ReadEntries(const fs::path& file) {
    std::vector<StoredEntry> entries;
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(archive, nullptr) << file;
    // The expectation above does not stop the function, so a null archive has to be caught here
    // before libzip uses it.
    if (archive == nullptr) return entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        StoredEntry entry;
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        entry.name = st.name;
        entry.method = st.comp_method;
        // Two passes over the same entry: the compressed flag yields the bytes as they lie in the
        // package, and 0 yields them unpacked.
        for (const zip_flags_t flags : {zip_flags_t{ZIP_FL_COMPRESSED}, zip_flags_t{0}}) {
            std::string& out = flags ? entry.packed : entry.unpacked;
            zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), flags);
            EXPECT_NE(f, nullptr);
            if (f == nullptr) continue;
            char buffer[65536];
            zip_int64_t got = 0;
            // zip_fread returns 0 at the end and -1 on an error; both end the loop.
            while ((got = zip_fread(f, buffer, sizeof buffer)) > 0)
                out.append(buffer, static_cast<std::size_t>(got));
            zip_fclose(f);
        }
        entries.push_back(std::move(entry));
    }
    // Closes without writing anything back. The names were copied into strings before this, since
    // st.name points into the archive.
    zip_discard(archive);
    return entries;
}

inline std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty string, not a failure.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& file, const std::string& bytes) {
    // Opening truncates, so one path can be reused for a series of contents. Binary mode keeps
    // line ends as given.
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

}  // namespace kalnor::test
