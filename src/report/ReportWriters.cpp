/*
 * Turns a finished similarity report into JSON, HTML or an XLSX workbook and puts the result in a
 * file. The head and tail of a format are built on the calling thread, while RenderGroups fills
 * one string per range of groups, possibly on several threads, and the strings are used in group
 * order. The report is shared read-only between those threads, so what a group writes may depend
 * on its index and on values computed beforehand, not on the group rendered before it. JSON and
 * HTML share one UTF-8 encoder with different escapes, and WriteReport passes their pieces on
 * unjoined.
 */
#include "report/ReportWriters.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include "report/ReportParts.h"
#include "report/TextDiff.h"
#include "sources/AtomicFile.h"
#include "sources/AutomationError.h"
#include "sources/Utf.h"
#include "sources/XlsxPackage.h"
#include "sources/XmlText.h"

namespace kalnor {
namespace {

// Folds A to Z by arithmetic, so the result does not depend on the locale, and bytes outside that
// range, such as those of a UTF-8 file name, pass unchanged.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

/// The shortest decimal that reads back as `value`.
std::string Number(double value) {
    // 32 characters hold the shortest form of a double, which needs at most 24. std::to_chars
    // ignores the locale, so the decimal mark is a point as JSON and XML need, and it writes no
    // terminator, which is why the string is cut at result.ptr.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

/// `value` with four decimals, for reading.
std::string Rounded(double value) {
    // Rounds for display, so 0.916666 reads "0.9167"; the JSON and XLSX reports use Number instead
    // and keep the full value.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    return buffer;
}

// Slot 0 gives "A" and slot 5 gives "F". The slot is not checked, so the caller must pass an
// option slot from 0 up.
std::string Letter(int slot) { return std::string(1, static_cast<char>('A' + slot)); }

/// Code units of a question's texts.
std::size_t UnitsOf(const ReportQuestion& q) {
    // Feeds the size estimates of the JSON and HTML reports, so it need not be exact. The 8 added
    // per extras line is an allowance for what surrounds its tag and text; numbers such as the
    // index are left to the constants in the estimates.
    std::size_t units = q.stem.size() + q.answer.size();
    for (const std::u16string& option : q.options) units += option.size();
    for (const ReportExtra& extra : q.extras) units += extra.tag.size() + extra.text.size() + 8;
    return units;
}

// The extras tags that a report shows in places of their own; the other tags are shown
// together.
constexpr std::u16string_view kTypeTag = u"题型";
constexpr std::u16string_view kSourceTag = u"来源";
constexpr std::u16string_view kExplanationTag = u"解析";

/// The texts of a question's extras with `tag`, one a line ("\n"); null when it has none.
std::optional<std::u16string> TagText(const ReportQuestion& q, std::u16string_view tag) {
    // The optional keeps a missing tag apart from a tag with empty text: the JSON report leaves
    // the key out for the first and writes an empty string for the second.
    std::optional<std::u16string> text;
    for (const ReportExtra& extra : q.extras) {
        if (extra.tag != tag) continue;
        if (text) {
            *text += u'\n';
            *text += extra.text;
        } else {
            // The first match is assigned and later ones are appended after a line break, so two
            // explanations "a" and "b" give "a\nb" with no break at either end.
            text = extra.text;
        }
    }
    return text;
}

/// The extras whose tags have no place of their own, as "tag：text", one a line ("\n").
std::u16string OtherExtras(const ReportQuestion& q) {
    std::u16string text;
    for (const ReportExtra& extra : q.extras) {
        // The three tags skipped here must stay the ones that TagText is asked for, or the
        // workbook would show a line twice or lose it.
        if (extra.tag == kTypeTag || extra.tag == kSourceTag || extra.tag == kExplanationTag) {
            continue;
        }
        // An entry adds at least its colon, so the text is non-empty after the first one, even if
        // that entry's tag and text are both empty, and the break lands between entries.
        if (!text.empty()) text += u'\n';
        text += extra.tag;
        text += u'：';
        text += extra.text;
    }
    return text;
}

/// The text of every group in pieces, render(piece, g) appending group g to a piece: the
/// groups are rendered in parts of about equal size on up to `threads` threads, one piece
/// each, in order. Each piece is first given room for estimate(g) bytes of each of its
/// groups: a guess on the large side costs nothing until it is written, while growing a
/// piece of megabytes step by step copies it over and over.
template <class Estimate, class Render>
std::vector<std::string> RenderGroups(const SimilarityReport& report, unsigned threads,
                                      Estimate estimate, Render render) {
    // A group weighs its members plus one for its leader, so the weight is at least 1 even for a
    // group without members, and the cuts follow the number of questions rather than the number of
    // groups.
    std::vector<std::size_t> weights;
    weights.reserve(report.groups.size());
    std::size_t questions = 0;
    for (const ReportGroup& group : report.groups) {
        weights.push_back(group.members.size() + 1);
        questions += weights.back();
    }
    // PartCount allows one part per 2000 questions up to the number of workers: 9000 questions on
    // 8 workers make 4 parts, and fewer than 4000 make a single part that runs on the calling
    // thread.
    const std::size_t partCount = report_parts::PartCount(threads, questions);
    // The cuts fall between groups, so a group is not split over two pieces. Weights 3, 1, 4, 2 in
    // two parts have a goal of 5, which the running sum passes at the third group (3 + 1 + 4 = 8),
    // giving cuts 0, 3, 4.
    const std::vector<std::size_t> cuts = report_parts::Boundaries(weights, partCount);
    // Sized before the threads start and not resized while they run. Part k touches pieces[k]
    // alone, so no lock is needed; the same `render` object is called from all parts, however, and
    // must not change state they share.
    std::vector<std::string> pieces(partCount);
    // An empty report still makes one part, with cuts 0 and 0, and so yields one empty piece. An
    // exception thrown in a part, for instance by an allocation, reaches the caller of
    // RenderGroups after every part has ended.
    report_parts::RunParts(partCount, [&](std::size_t k) {
        std::size_t room = 0;
        for (std::size_t g = cuts[k]; g < cuts[k + 1]; ++g) room += estimate(report.groups[g]);
        pieces[k].reserve(room);
        for (std::size_t g = cuts[k]; g < cuts[k + 1]; ++g) render(pieces[k], g);
    });
    return pieces;
}

/// The pieces joined into one text.
std::string Joined(const std::vector<std::string>& pieces) {
    // The first pass finds the total size so that the text is allocated once, not regrown while
    // megabytes are appended.
    std::size_t size = 0;
    for (const std::string& piece : pieces) size += piece.size();
    std::string text;
    text.reserve(size);
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// JSON ---------------------------------------------------------------------------------------

/// Appends `text` as UTF-8, passing each ASCII character through `ascii` (which appends it,
/// escaped as the format needs). An unpaired surrogate becomes U+FFFD.
template <class Ascii>
void AppendUtf8(std::string& out, std::u16string_view text, Ascii ascii) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Held in 32 bits because a joined surrogate pair does not fit in one UTF-16 unit.
        char32_t c = text[i];
        // ASCII leaves the loop here, so `ascii` sees characters below 0x80 and nothing else.
        // Bytes of longer sequences are appended directly and cannot be mistaken for a quote or a
        // bracket.
        if (c < 0x80) {
            ascii(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c < 0xE000) {
            // A pair needs a high surrogate (below 0xDC00) with a low one right after it; the
            // bound on i + 1 is tested first, so a high surrogate at the very end does not read
            // past the text.
            if (c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] < 0xE000) {
                // The increment consumes the second half. For example D83D DE00 gives 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            } else {
                // Replaces one unit only, so whatever follows a lone surrogate is still decoded on
                // its own.
                c = 0xFFFD;
            }
        }
        // Two bytes below 0x800, three below 0x10000, four above; the branches write the leading
        // bytes and share the final one. U+9898 takes the three-byte path and becomes E9 A2 98.
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
        } else {
            if (c < 0x10000) {
                out += static_cast<char>(0xE0 | (c >> 12));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            }
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendJsonString(std::string& out, std::u16string_view text) {
    out += '"';
    AppendUtf8(out, text, [&out](char c) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    });
    out += '"';
}

// Opens the question's JSON object but leaves it open: the caller must add the closing brace. That
// lets the group renderer append the match fields of a member to the same object.
void AppendJsonQuestion(std::string& out, const SimilarityReport& report, const ReportQuestion& q) {
    out += "{\"index\": " + std::to_string(q.index);
    // Starts from the bank's kind of file, which also holds when no source is given. Only a
    // question marked "new" switches to the kind of the new file, since one may be a workbook and
    // the other a text.
    bool rows = report.sheetRows;
    if (!q.source.empty()) {
        // The source is written without escaping, so it must be a plain word such as "bank" or
        // "new".
        out += ", \"source\": \"" + std::string(q.source) + "\"";
        if (q.source == "new") rows = report.newSheetRows;
    }
    // The key tells the reader what the number counts, sheet rows or text lines.
    out += rows ? ", \"row\": " : ", \"line\": ";
    out += std::to_string(q.place);
    // An ordinary question keeps its body in `stem` and has neither options nor an answer in the
    // report, so these keys are left out.
    if (report.type == ReportQuestionType::Plain) {
        out += ", \"body\": ";
        AppendJsonString(out, q.stem);
    } else {
        out += ", \"stem\": ";
        AppendJsonString(out, q.stem);
        out += ", \"options\": {";
        for (std::size_t i = 0; i < q.options.size(); ++i) {
            if (i > 0) out += ", ";
            out += "\"" + Letter(static_cast<int>(i)) + "\": ";
            AppendJsonString(out, q.options[i]);
        }
        out += "}, \"answer\": ";
        AppendJsonString(out, q.answer);
    }
    // Returning here leaves the object as open as the normal end does, so the caller closes it in
    // the same way.
    if (!report.carryExtras) return;
    // The type, the place in the paper and the explanation by name, then every extras line
    // in the bank's order. A check of new questions already names the file by "source": the
    // place in the paper is then in "extras" only.
    const auto named = [&](const char* key, std::u16string_view tag) {
        // A tag the question lacks produces no key at all, not a null.
        if (const std::optional<std::u16string> text = TagText(q, tag)) {
            out += ", \"";
            out += key;
            out += "\": ";
            AppendJsonString(out, *text);
        }
    };
    named("type", kTypeTag);
    if (q.source.empty()) named("source", kSourceTag);
    named("explanation", kExplanationTag);
    // Present even when empty, once the report carries extras. The lines already given by name are
    // repeated here, so the array alone restores the bank's order.
    out += ", \"extras\": [";
    for (std::size_t i = 0; i < q.extras.size(); ++i) {
        out += i == 0 ? "{\"tag\": " : ", {\"tag\": ";
        AppendJsonString(out, q.extras[i].tag);
        out += ", \"text\": ";
        AppendJsonString(out, q.extras[i].text);
        out += "}";
    }
    out += "]";
}

// HTML ---------------------------------------------------------------------------------------

void AppendHtml(std::string& out, std::u16string_view text) {
    AppendUtf8(out, text, [&out](char c) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Carriage returns are dropped so that a CR LF in the source leaves a single line
            // feed, which the cells of the comparison tables show as a break through their
            // pre-wrap style.
            case '\r':
                break;
            default:
                out += c;
        }
    });
}

std::string Html(std::u16string_view text) {
    std::string out;
    // A UTF-16 unit needs at most three bytes of UTF-8. Entities such as &quot; take more, in
    // which case the string simply grows.
    out.reserve(text.size() * 3);
    AppendHtml(out, text);
    return out;
}

/// Appends the pieces of `text` with its changed runs marked with `mark` ("del" or "ins").
void AppendMarked(std::string& out, std::u16string_view text, const std::vector<DiffPiece>& pieces,
                  std::string_view mark) {
    // Text outside the pieces would not be shown, so they must cover the whole of `text` in order.
    for (const DiffPiece& piece : pieces) {
        // Offsets count units of the raw text; escaping comes after the cut, so entities do not
        // shift them. Since each part is encoded by itself, a piece must not end inside a
        // surrogate pair, or both halves would become U+FFFD.
        const std::u16string_view part = text.substr(piece.start, piece.length);
        if (piece.changed) {
            out += '<';
            out += mark;
            out += '>';
            AppendHtml(out, part);
            out += "</";
            out += mark;
            out += '>';
        } else {
            AppendHtml(out, part);
        }
    }
}

/// Appends one row of a side-by-side comparison: a label, then the two texts with their
/// differences.
void AppendCompareRow(std::string& out, std::string_view label, std::u16string_view leader,
                      std::u16string_view member) {
    // `first` holds the pieces of the leader's text and `second` those of the member's; swapping
    // them would apply offsets to the wrong string. The label is appended unescaped and so must
    // already be fit for HTML.
    const TextDiff diff = DiffTexts(leader, member);
    out += "<tr><th>";
    out += label;
    out += "</th><td>";
    AppendMarked(out, leader, diff.first, "del");
    out += "</td><td>";
    AppendMarked(out, member, diff.second, "ins");
    out += "</td></tr>\n";
}

// The switch has no default, so a compiler that checks enum switches can point out a new kind.
// Reworded leaves it by break and shares the final return, which also gives a value outside the
// enum a label.
std::string_view KindLabel(MatchKind kind) {
    switch (kind) {
        case MatchKind::Identical:
            return "完全相同";
        case MatchKind::Formatting:
            return "仅格式不同";
        case MatchKind::Reordered:
            return "选项顺序不同";
        case MatchKind::OtherOptions:
            return "部分选项不同";
        case MatchKind::Reworded:
            break;
    }
    return "题干不同";
}

// Returns HTML that is already escaped, so callers append it directly; escaping it again would
// spoil the entities in the place in the paper.
std::string Place(const SimilarityReport& report, const ReportQuestion& q) {
    std::string place;
    if (!q.source.empty()) {
        // A check of new questions: which file, then the place in it.
        const bool bank = q.source == "bank";
        const bool rows = bank ? report.sheetRows : report.newSheetRows;
        place = std::string(bank ? "题库" : "新题") + (rows ? "工作表第" : "第") +
                std::to_string(q.place) + "行";
    } else {
        place = (report.sheetRows ? "工作表第" : "第") + std::to_string(q.place) + "行";
    }
    // An imported question also names its place in the paper, where the teacher looks for it.
    if (const std::u16string_view paper = PaperPlaceOf(q); !paper.empty()) {
        place += "，原文" + Html(paper);
    }
    return place;
}

// Two rules carry the comparison. pre-wrap keeps the blanks and line breaks of the texts, so the
// markup must put no stray white space inside a cell. The fixed layout with a width for the label
// column alone gives the two text columns equal halves.
constexpr const char* kStyle = R"(<style>
body { font-family: "Noto Sans CJK SC", "WenQuanYi Micro Hei", "Microsoft YaHei", sans-serif;
       margin: 1.5em; color: #222; line-height: 1.5; }
h1 { font-size: 1.4em; margin-bottom: 0.3em; }
h2 { font-size: 1.15em; margin: 1.6em 0 0.4em; border-bottom: 2px solid #888; }
table { border-collapse: collapse; }
.summary td, .summary th { padding: 0.15em 0.8em; border: 1px solid #ccc; text-align: left; }
.member { margin: 0.6em 0 1.2em; }
.member > p { margin: 0.2em 0; }
.pair { width: 100%; table-layout: fixed; }
.pair th, .pair td { border: 1px solid #ccc; padding: 0.3em 0.5em; vertical-align: top;
                     white-space: pre-wrap; word-break: break-all; }
.pair col.labels { width: 7.5em; }
.pair th { background: #f4f4f4; font-weight: normal; }
.pair thead th { background: #e8e8e8; font-weight: bold; }
del { background: #ffc8c8; text-decoration: none; }
ins { background: #c4f0c4; text-decoration: none; }
.label { display: inline-block; padding: 0 0.5em; border-radius: 0.7em; font-size: 0.9em;
         margin-right: 0.4em; background: #dde6f4; }
.conflict { background: #c62828; color: #fff; }
.muted { color: #777; }
</style>
)";

/// Set apart from the compared texts: smaller, grey labels, nothing marked.
constexpr const char* kExtrasStyle = R"(<style>
.pair tr.extras th, .pair tr.extras td { background: #fafafa; }
dl.extras { margin: 0; font-size: 0.9em; color: #444; display: grid;
            grid-template-columns: max-content 1fr; column-gap: 0.8em; }
dl.extras dt { margin: 0; color: #777; }
dl.extras dd { margin: 0; }
</style>
)";

/// Appends a question's extras as a definition list, tag and text escaped; nothing when it
/// has none.
void AppendHtmlExtras(std::string& out, const ReportQuestion& q) {
    // Leaves the table cell empty, which happens when just one of the two compared questions has
    // extras.
    if (q.extras.empty()) return;
    // No blank between the elements: the cell keeps its white space.
    out += "<dl class=\"extras\">";
    for (const ReportExtra& extra : q.extras) {
        out += "<dt>";
        AppendHtml(out, extra.tag);
        out += "</dt><dd>";
        AppendHtml(out, extra.text);
        out += "</dd>";
    }
    out += "</dl>";
}

// Writes one self-contained block for a member: the labels, the measured decision, then a table
// with the leader on the left and the member on the right. The leader is repeated for each member,
// so that a block can be read alone.
void AppendHtmlMember(std::string& out, const SimilarityReport& report, const ReportGroup& group,
                      const ReportMember& member) {
    const ReportQuestion& p = group.leader;
    const ReportQuestion& q = member.question;
    out += "<div class=\"member\">\n<p><span class=\"label\">" +
           std::string(KindLabel(member.kind)) + " (" + std::string(KindName(member.kind)) +
           ")</span>";
    // Shown for ordinary questions too if the flag is set; the function relies on the report to
    // leave it unset where it has no meaning.
    if (member.answerConflict) out += "<span class=\"label conflict\">答案冲突</span>";
    out += "<span class=\"muted\">规则 " + std::string(RuleName(member.decision.rule)) +
           "：距离 d = " + std::to_string(member.decision.distance) +
           "，较长长度 m = " + std::to_string(member.decision.length) +
           "，1 − d/m = " + Rounded(member.Similarity()) + "</span></p>\n";
    // The heading row is built here with Place inserted as it stands, because that text is already
    // HTML. The three columns match the colgroup: label, first question, similar question.
    out +=
        "<table class=\"pair\"><colgroup><col class=\"labels\"><col><col></colgroup>"
        "<thead><tr><th></th><th>首题（第" +
        std::to_string(p.index) + "题，" + Place(report, p) + "）</th><th>相似题（第" +
        std::to_string(q.index) + "题，" + Place(report, q) + "）</th></tr></thead>\n<tbody>\n";
    AppendCompareRow(out, report.type == ReportQuestionType::Plain ? "题目" : "题干", p.stem,
                     q.stem);
    if (report.type == ReportQuestionType::Choice) {
        // Each option of the first question beside its partner, then the member's options
        // that have none.
        std::array<bool, 6> paired{};
        // Walks the leader's options in letter order and notes in `paired` which options of the
        // member were shown. That array has one slot per letter A to F, so a member may have at
        // most six options.
        for (std::size_t i = 0; i < p.options.size(); ++i) {
            const OptionPair* pair = nullptr;
            for (const OptionPair& candidate : member.optionPairs) {
                // PairOptions gives a leader option at most one partner, so a plain scan of the
                // few pairs is enough; were there two, the later one would win.
                if (candidate.leader == static_cast<int>(i)) pair = &candidate;
            }
            // The slot is checked against the member's options before it is used as an index. The
            // cast turns a negative slot into a huge number, so that fails the test as well, and
            // the option is then shown as having no partner.
            if (pair != nullptr && static_cast<std::size_t>(pair->member) < q.options.size()) {
                paired[static_cast<std::size_t>(pair->member)] = true;
                AppendCompareRow(out,
                                 "选项 " + Letter(static_cast<int>(i)) + "↔" + Letter(pair->member),
                                 p.options[i], q.options[static_cast<std::size_t>(pair->member)]);
            } else {
                // With nothing to compare against, the whole option is marked as deleted and no
                // diff is run.
                out += "<tr><th>选项 " + Letter(static_cast<int>(i)) + "</th><td><del>";
                AppendHtml(out, p.options[i]);
                out += "</del></td><td class=\"muted\">（无对应选项）</td></tr>\n";
            }
        }
        // Must run after the loop above, which completes `paired`. Between them, an option of the
        // member appears once, either beside its partner or here as inserted.
        for (std::size_t j = 0; j < q.options.size(); ++j) {
            if (paired[j]) continue;
            out += "<tr><th>选项 " + Letter(static_cast<int>(j)) +
                   "</th><td class=\"muted\">（无对应选项）</td><td><ins>";
            AppendHtml(out, q.options[j]);
            out += "</ins></td></tr>\n";
        }
        // The answers are shown without marks. Their letters may differ merely because options
        // moved, so the conflict label above, not a diff, tells whether they disagree.
        out += "<tr><th>答案</th><td>";
        AppendHtml(out, p.answer);
        out += "</td><td>";
        AppendHtml(out, q.answer);
        out += "</td></tr>\n";
    }
    // One question with extras is enough for the row; the other's cell then stays empty.
    if (report.carryExtras && (!p.extras.empty() || !q.extras.empty())) {
        // Under each question what the import kept of it, beside the other's, never compared.
        out += "<tr class=\"extras\"><th>附加信息</th><td>";
        AppendHtmlExtras(out, p);
        out += "</td><td>";
        AppendHtmlExtras(out, q);
        out += "</td></tr>\n";
    }
    out += "</tbody></table>\n</div>\n";
}

// XLSX ---------------------------------------------------------------------------------------

/// Cell text as a spreadsheet takes it: at most 32767 code units, no surrogate pair cut.
std::u16string_view CellText(std::u16string_view text) {
    constexpr std::size_t kMaxCellText = 32767;
    // Short texts are returned as they are, so the common case costs one comparison; the result is
    // a view and lives no longer than the text behind it.
    if (text.size() <= kMaxCellText) return text;
    std::size_t end = kMaxCellText;
    // Steps back one unit when the last one kept is a high surrogate, whose other half would be
    // cut off: such a text ends after 32766 units instead of 32767.
    if (text[end - 1] >= 0xD800 && text[end - 1] < 0xDC00) --end;
    return text.substr(0, end);
}

/// Appends the cells of rows to `xml`, the first row numbered rowsBefore + 1.
class SheetWriter {
public:
    // Keeps a reference, so the string must outlive the writer. Passing the number of rows already
    // used lets separate writers fill separate strings whose rows join into one sheet: 0 makes the
    // first row number 1.
    SheetWriter(std::string& xml, std::int32_t rowsBefore) : xml_(xml), row_(rowsBefore) {}
    // Must come before a row's cells, as it sets the column back to 0 and moves the row number on;
    // EndRow merely closes the element.
    void BeginRow() {
        ++row_;
        column_ = 0;
        xml_ += "<row r=\"" + std::to_string(row_) + "\">";
    }
    void EndRow() { xml_ += "</row>"; }
    // Stores the text in the cell itself, not in a shared string table. A table would need indexes
    // agreed between threads, whereas inline strings let each piece be written independently.
    void Text(std::u16string_view text, int style = 0) {
        // Cut before encoding, so the limit counts characters of the cell and not the longer XML
        // escapes.
        const std::u16string_view cell = CellText(text);
        xml_ += "<c r=\"" + Next() + "\" t=\"inlineStr\"" + Style(style) + "><is><t";
        // Without this attribute a spreadsheet program may drop blanks at the ends of the text.
        if (xlsx::NeedsSpacePreserve(cell)) xml_ += " xml:space=\"preserve\"";
        xml_ += ">" + xlsx::EncodeXmlText(cell) + "</t></is></c>";
    }
    // The member function hides the free function of the same name, hence the qualified call.
    void Number(double value, int style = 0) {
        xml_ +=
            "<c r=\"" + Next() + "\"" + Style(style) + "><v>" + kalnor::Number(value) + "</v></c>";
    }
    /// Leaves the next cell out (an empty cell).
    void Skip() { ++column_; }
    /// The text, or no cell for an empty one.
    void TextOrNothing(std::u16string_view text) {
        // An empty text still uses up its column, so the cells after it stay under their headers.
        // Leaving a cell out is valid because the others carry their own references.
        if (text.empty()) {
            Skip();
        } else {
            Text(text);
        }
    }
    void Boolean(bool value) {
        xml_ += "<c r=\"" + Next() + "\" t=\"b\"><v>" + (value ? "1" : "0") + "</v></c>";
    }

private:
    // Advances the column as a side effect, so it must be called exactly once per cell. The first
    // call after BeginRow gives column 1, that is A.
    std::string Next() { return xlsx::CellName(row_, ++column_); }
    // The number is an index into the cellXfs list of xl/styles.xml built in ReportXlsx: 0 plain,
    // 1 bold, 2 percentage. Style 0 is the default and is left out to keep the sheet small.
    static std::string Style(int style) {
        return style == 0 ? std::string() : " s=\"" + std::to_string(style) + "\"";
    }
    std::string& xml_;
    std::int32_t row_ = 0;
    std::int32_t column_ = 0;
};

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Used both as the sheet's name and, between single quotes, in the defined name of the filter, so
// the two agree. A new name must not need escaping in XML or contain an apostrophe.
constexpr const char* kSheetName = "相似题目";
/// The widths of the extras columns J to Q: type, place, explanation, the others, twice.
constexpr const char* kExtrasColumns =
    "<col min=\"10\" max=\"10\" width=\"10\" customWidth=\"1\"/>"
    "<col min=\"11\" max=\"11\" width=\"16\" customWidth=\"1\"/>"
    "<col min=\"12\" max=\"12\" width=\"40\" customWidth=\"1\"/>"
    "<col min=\"13\" max=\"13\" width=\"30\" customWidth=\"1\"/>"
    "<col min=\"14\" max=\"14\" width=\"10\" customWidth=\"1\"/>"
    "<col min=\"15\" max=\"15\" width=\"16\" customWidth=\"1\"/>"
    "<col min=\"16\" max=\"16\" width=\"40\" customWidth=\"1\"/>"
    "<col min=\"17\" max=\"17\" width=\"30\" customWidth=\"1\"/>";

}  // namespace

std::optional<ReportFormat> ReportFormatFor(const std::filesystem::path& path) {
    // Takes the part from the last dot, so "a.b.HTML" is HTML. A path without an extension gives
    // nullopt, and so does a file called just ".json", which std::filesystem regards as a name
    // without extension.
    const std::string extension = Lower(path.extension().string());
    if (extension == ".json") return ReportFormat::Json;
    if (extension == ".html" || extension == ".htm") return ReportFormat::Html;
    if (extension == ".xlsx") return ReportFormat::Xlsx;
    return std::nullopt;
}

namespace {

/// The JSON report in pieces: the head, the groups' pieces and the tail.
std::vector<std::string> ReportJsonPieces(const SimilarityReport& report, unsigned threads) {
    // The pieces form valid JSON only when put together in order: the head opens the groups array,
    // the middle pieces fill it and the tail closes it.
    const ReportSettings& settings = report.settings;
    std::string out = "{\n  \"command\": ";
    AppendJsonString(out, Utf8ToUtf16(settings.command));
    out += ",\n  \"settings\": {\"ratio\": " + Number(settings.ratio) +
           ", \"limit\": " + std::to_string(settings.limit) + ", \"marker\": ";
    AppendJsonString(out, settings.marker);
    out += std::string(", \"only_similar\": ") + (settings.onlySimilar ? "true" : "false") + "},\n";
    out += "  \"questions\": " + std::to_string(report.questions) + ",\n  \"groups\": [";
    // About three bytes a code unit (UTF-8 of Chinese text) and the names and numbers.
    const auto estimate = [](const ReportGroup& group) {
        // The constants stand for keys, numbers and punctuation; a member gets more because its
        // match fields follow the question. Too small a guess costs a regrowth, not correctness.
        std::size_t bytes = 3 * UnitsOf(group.leader) + 400;
        for (const ReportMember& member : group.members) {
            bytes += 3 * UnitsOf(member.question) + 600;
        }
        return bytes;
    };
    std::vector<std::string> pieces{std::move(out)};
    auto groups =
        RenderGroups(report, threads, estimate, [&report](std::string& piece, std::size_t g) {
            const ReportGroup& group = report.groups[g];
            // The separator depends on the group's index in the whole report, not on its position
            // in the piece. A piece that starts at group 57 therefore begins with a comma, which
            // joins it properly to the piece before.
            piece += g == 0 ? "\n" : ",\n";
            piece +=
                "    {\n      \"group\": " + std::to_string(group.number) + ",\n      \"leader\": ";
            AppendJsonQuestion(piece, report, group.leader);
            // The first brace closes the leader's object, which AppendJsonQuestion left open.
            piece += "},\n      \"members\": [";
            for (std::size_t m = 0; m < group.members.size(); ++m) {
                const ReportMember& member = group.members[m];
                piece += m == 0 ? "\n        " : ",\n        ";
                AppendJsonQuestion(piece, report, member.question);
                // Continues the member's still open object with the match fields; the brace after
                // the option pairs closes it.
                piece += ", \"distance\": " + std::to_string(member.decision.distance) +
                         ", \"length\": " + std::to_string(member.decision.length) +
                         ", \"similarity\": " + Number(member.Similarity()) + ", \"rule\": \"" +
                         std::string(RuleName(member.decision.rule)) + "\", \"kind\": \"" +
                         std::string(KindName(member.kind)) + "\"";
                // Ordinary questions have no options to pair, so both keys are left out for them
                // rather than written empty.
                if (report.type == ReportQuestionType::Choice) {
                    piece += std::string(", \"answer_conflict\": ") +
                             (member.answerConflict ? "true" : "false") + ", \"option_pairs\": [";
                    for (std::size_t k = 0; k < member.optionPairs.size(); ++k) {
                        const OptionPair& pair = member.optionPairs[k];
                        if (k > 0) piece += ", ";
                        piece += "{\"member\": \"" + Letter(pair.member) + "\", \"leader\": \"" +
                                 Letter(pair.leader) +
                                 "\", \"distance\": " + std::to_string(pair.distance) + "}";
                    }
                    piece += "]";
                }
                piece += "}";
            }
            // Keeps an empty member list as "[]" on one line; otherwise the bracket goes on a line
            // of its own.
            piece += group.members.empty() ? "]\n    }" : "\n      ]\n    }";
        });
    // Moves the strings, so pieces of megabytes are not copied when they are lined up after the
    // head.
    std::move(groups.begin(), groups.end(), std::back_inserter(pieces));
    pieces.emplace_back(report.groups.empty() ? "]\n}\n" : "\n  ]\n}\n");
    return pieces;
}

/// The HTML report in pieces: the head and summary, the groups' pieces and the tail.
std::vector<std::string> ReportHtmlPieces(const SimilarityReport& report, unsigned threads) {
    // The summary stands at the top of the page but covers all groups, so the totals are counted
    // in a pass of their own before anything is rendered.
    std::size_t members = 0;
    std::size_t conflicts = 0;
    // Indexed by the value of MatchKind, so it must have as many slots as the enum has kinds.
    std::array<std::size_t, 5> kinds{};
    for (const ReportGroup& group : report.groups) {
        for (const ReportMember& member : group.members) {
            ++members;
            ++kinds[static_cast<std::size_t>(member.kind)];
            if (member.answerConflict) ++conflicts;
        }
    }
    const bool choice = report.type == ReportQuestionType::Choice;
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>相似题目报告</title>\n";
    out += kStyle;
    if (report.carryExtras) out += kExtrasStyle;
    out += "</head>\n<body>\n<h1>相似题目报告</h1>\n<table class=\"summary\">\n";
    // Writes label and value as HTML without escaping. Texts from the settings, the command and
    // the marker, therefore go through Html first.
    auto summaryRow = [&out](const std::string& label, const std::string& value) {
        out += "<tr><th>" + label + "</th><td>" + value + "</td></tr>\n";
    };
    summaryRow("命令", Html(Utf8ToUtf16(report.settings.command)));
    summaryRow("设置",
               "相似度 " + Number(report.settings.ratio) + "，编辑距离上限 " +
                   std::to_string(report.settings.limit) +
                   (choice ? std::string() : "，普通试题标识 " + Html(report.settings.marker)));
    summaryRow("题目数", std::to_string(report.questions));
    summaryRow("相似题组数", std::to_string(report.groups.size()));
    summaryRow("相似题数（不含首题）", std::to_string(members));
    const std::array<MatchKind, 5> order = {MatchKind::Identical, MatchKind::Formatting,
                                            MatchKind::Reordered, MatchKind::OtherOptions,
                                            MatchKind::Reworded};
    for (const MatchKind kind : order) {
        // ClassifyPlainPair does not return these two kinds, so a report on ordinary questions
        // would show rows that stay at zero.
        if (!choice && (kind == MatchKind::Reordered || kind == MatchKind::OtherOptions)) continue;
        summaryRow(std::string(KindLabel(kind)) + " (" + std::string(KindName(kind)) + ")",
                   std::to_string(kinds[static_cast<std::size_t>(kind)]));
    }
    if (choice) summaryRow("答案冲突", std::to_string(conflicts));
    out += "</table>\n";
    out +=
        "<p class=\"muted\">左列为首题，右列为相似题；<del>红底</del>为首题有而相似题没有的字，"
        "<ins>绿底</ins>为相似题新增或改动的字。</p>\n";
    // Each member shows its first question's texts and its own, marked up, and a table.
    const auto estimate = [](const ReportGroup& group) {
        // The leader is counted again for every member because AppendHtmlMember repeats its texts
        // in each block.
        std::size_t bytes = 300;
        for (const ReportMember& member : group.members) {
            bytes += 4 * (UnitsOf(group.leader) + UnitsOf(member.question)) + 2000;
        }
        return bytes;
    };
    std::vector<std::string> pieces{std::move(out)};
    auto groups =
        RenderGroups(report, threads, estimate, [&report](std::string& piece, std::size_t g) {
            const ReportGroup& group = report.groups[g];
            piece += "<h2>第" + std::to_string(group.number) + "组：首题为第" +
                     std::to_string(group.leader.index) + "题（" + Place(report, group.leader) +
                     "），相似题 " + std::to_string(group.members.size()) + " 道</h2>\n";
            for (const ReportMember& member : group.members) {
                AppendHtmlMember(piece, report, group, member);
            }
        });
    std::move(groups.begin(), groups.end(), std::back_inserter(pieces));
    // Without groups the page still gets a sentence saying so, then the same closing tags.
    pieces.emplace_back(report.groups.empty() ? "<p>没有相似题目。</p>\n</body>\n</html>\n"
                                              : "</body>\n</html>\n");
    return pieces;
}

}  // namespace

// The thread count goes through to PartCount, where 0 means one worker per core; it affects the
// speed and not the text, since pieces are joined in group order.
std::string ReportJson(const SimilarityReport& report, unsigned threads) {
    return Joined(ReportJsonPieces(report, threads));
}

std::string ReportHtml(const SimilarityReport& report, unsigned threads) {
    return Joined(ReportHtmlPieces(report, threads));
}

std::vector<char> ReportXlsx(const SimilarityReport& report, unsigned threads) {
    std::string rows;
    // Zero rows before it makes the header row 1, the row that the frozen pane and the filter
    // below count on.
    SheetWriter header(rows, 0);
    header.BeginRow();
    for (const char16_t* name : {u"组号", u"首题行号", u"相似题行号", u"首题题干", u"相似题题干",
                                 u"类别", u"答案冲突", u"相似度", u"规则"}) {
        header.Text(name, 1);
    }
    // A report that carries extras: the member's (the row's question) type, place in the
    // paper, explanation and its other extras lines, then the same of the first question.
    const bool extras = report.carryExtras;
    // These eight headers follow the nine above as columns J to Q, in the order in which
    // extrasCells fills them: the member's four, then the leader's.
    if (extras) {
        for (const char16_t* name : {u"题型", u"来源", u"解析", u"其他", u"首题题型", u"首题来源",
                                     u"首题解析", u"首题其他"}) {
            header.Text(name, 1);
        }
    }
    header.EndRow();
    // One row per member, after the header: each group's first row follows from the members
    // of the groups before it.
    std::vector<std::int32_t> rowsBefore;
    rowsBefore.reserve(report.groups.size());
    // Starts at 1 for the header. Groups of 3 and 2 members get 1 and 4 rows before them and leave
    // a final count of 6, so the second group starts at row 5.
    std::int32_t rowCount = 1;
    for (const ReportGroup& group : report.groups) {
        // Computed ahead of rendering because a thread that starts at a later group cannot know
        // how many rows the others write. The push must precede the addition, or a group would
        // start after its own rows.
        rowsBefore.push_back(rowCount);
        rowCount += static_cast<std::int32_t>(group.members.size());
    }
    const bool choice = report.type == ReportQuestionType::Choice;
    // Two stems as XML text and nine cells a member (and the extras of both).
    const auto estimate = [](const ReportGroup& group) {
        std::size_t bytes = 0;
        std::size_t leaderExtras = 0;
        for (const ReportExtra& extra : group.leader.extras) leaderExtras += extra.text.size() + 8;
        for (const ReportMember& member : group.members) {
            // The leader's stem is counted for each member since it is repeated in each row; the
            // constant covers the cell markup.
            bytes += 3 * (group.leader.stem.size() + member.question.stem.size()) + 800;
            if (!group.leader.extras.empty() || !member.question.extras.empty()) {
                std::size_t units = leaderExtras;
                for (const ReportExtra& extra : member.question.extras) {
                    units += extra.text.size() + 8;
                }
                bytes += 3 * units + 400;
            }
        }
        return bytes;
    };
    // Uses exactly four columns whether or not the tags are there, so the leader's block starts at
    // column N in every row. The temporary strings live until the call that takes their view has
    // returned.
    const auto extrasCells = [](SheetWriter& sheet, const ReportQuestion& q) {
        sheet.TextOrNothing(TagText(q, kTypeTag).value_or(std::u16string()));
        sheet.TextOrNothing(TagText(q, kSourceTag).value_or(std::u16string()));
        sheet.TextOrNothing(TagText(q, kExplanationTag).value_or(std::u16string()));
        sheet.TextOrNothing(OtherExtras(q));
    };
    const std::vector<std::string> groups =
        RenderGroups(report, threads, estimate, [&](std::string& piece, std::size_t g) {
            const ReportGroup& group = report.groups[g];
            // A fresh writer for each group starts from the row number worked out above, so
            // nothing is carried over from the group before.
            SheetWriter sheet(piece, rowsBefore[g]);
            for (const ReportMember& member : group.members) {
                sheet.BeginRow();
                // The cells from here on must keep the order of the headers, as their columns come
                // from counting and not from names.
                sheet.Number(group.number);
                sheet.Number(group.leader.place);
                sheet.Number(member.question.place);
                sheet.Text(group.leader.stem);
                sheet.Text(member.question.stem);
                sheet.Text(Utf8ToUtf16(KindName(member.kind)));
                if (choice) {
                    sheet.Boolean(member.answerConflict);
                } else {
                    // Keeps column G occupied for ordinary questions, for which an answer conflict
                    // has no meaning, so the later cells stay in place.
                    sheet.Text(u"");
                }
                // Style 2 shows the stored fraction as a percentage: 0.9167 appears as 91.67%,
                // while sorting and filtering use the number itself.
                sheet.Number(member.Similarity(), 2);
                sheet.Text(Utf8ToUtf16(RuleName(member.decision.rule)));
                if (extras) {
                    extrasCells(sheet, member.question);
                    extrasCells(sheet, group.leader);
                }
                sheet.EndRow();
            }
        });
    const std::string lastColumn = extras ? "Q" : "I";
    // Includes the header row, so two groups with 5 members in total give "A1:I6". The sheet's
    // dimension, its filter and the defined name of the filter rest on the same bounds.
    const std::string range = "A1:" + lastColumn + std::to_string(rowCount);
    const std::string ns = kMainNs;
    // The worksheet schema fixes the order of these elements: dimension, sheetViews, cols,
    // sheetData and then autoFilter. Excel may reject or repair a sheet that has them in another
    // order.
    std::string worksheet = std::string(kXmlHead) + "<worksheet xmlns=\"" + ns +
                            "\"><dimension ref=\"" + range +
                            "\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" "
                            "topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                            "</sheetView></sheetViews><cols>"
                            "<col min=\"1\" max=\"3\" width=\"11\" customWidth=\"1\"/>"
                            "<col min=\"4\" max=\"5\" width=\"50\" customWidth=\"1\"/>"
                            "<col min=\"6\" max=\"9\" width=\"13\" customWidth=\"1\"/>" +
                            std::string(extras ? kExtrasColumns : "") + "</cols><sheetData>";
    const std::string tail = "</sheetData><autoFilter ref=\"" + range + "\"/></worksheet>";
    // Adds up the final size so that the sheet, the largest part of the package, is allocated once
    // before the pieces are appended.
    std::size_t size = worksheet.size() + rows.size() + tail.size();
    for (const std::string& piece : groups) size += piece.size();
    worksheet.reserve(size);
    worksheet += rows;
    for (const std::string& piece : groups) worksheet += piece;
    worksheet += tail;
    std::vector<std::pair<std::string, std::string>> parts;
    // A package must declare the content type of its parts. The defaults cover the extensions, and
    // the overrides name the workbook, the sheet and the styles; a part added below would need an
    // entry here.
    parts.emplace_back(
        "[Content_Types].xml",
        std::string(kXmlHead) +
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
            "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>");
    // The entry point of the package: a reader follows this relationship to find the workbook.
    parts.emplace_back(
        "_rels/.rels",
        std::string(kXmlHead) +
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
            "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
            "</Relationships>");
    // The r:id of the sheet must equal the rId1 of the workbook's relationships below. The hidden
    // _xlnm._FilterDatabase name is how Excel itself records a filter range; localSheetId counts
    // sheets from 0, unlike sheetId.
    parts.emplace_back(
        "xl/workbook.xml",
        std::string(kXmlHead) + "<workbook xmlns=\"" + ns +
            "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets><sheet name=\"" +
            kSheetName +
            "\" sheetId=\"1\" r:id=\"rId1\"/></sheets><definedNames><definedName "
            "name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">'" +
            kSheetName + "'!$A$1:$" + lastColumn + "$" + std::to_string(rowCount) +
            "</definedName></definedNames></workbook>");
    // Targets are relative to the xl folder, where the workbook lies.
    parts.emplace_back(
        "xl/_rels/workbook.xml.rels",
        std::string(kXmlHead) +
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
            "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
            "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
            "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
            "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>");
    // The position of an xf in cellXfs is the style number that SheetWriter writes, so new formats
    // belong at the end, with the count raised. Number format 10 is the built-in percentage with
    // two decimals. The first two fills, none and gray125, are reserved by Excel and must stay
    // first.
    parts.emplace_back(
        "xl/styles.xml",
        std::string(kXmlHead) + "<styleSheet xmlns=\"" + ns +
            "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
            "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
            "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
            "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
            "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
            "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
            "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"3\">"
            "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
            "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
            "applyFont=\"1\"/>"
            "<xf numFmtId=\"10\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
            "applyNumberFormat=\"1\"/></cellXfs><cellStyles count=\"1\"><cellStyle "
            "name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>");
    // Moves the sheet into the list, so `worksheet` must not be used after this line.
    parts.emplace_back("xl/worksheets/sheet1.xml", std::move(worksheet));
    // The fastest deflate: a report is written once, after every run that asks for it, and
    // is only about a tenth larger than at the usual level.
    return xlsx::WriteNewPackage(parts, 1);
}

// Returns a message rather than throwing for an AutomationError raised while the workbook is
// built; otherwise the result is what ReplaceFileAtomically returns. Other exceptions, such as a
// failed allocation, pass through.
std::string WriteReport(const std::filesystem::path& path, const SimilarityReport& report,
                        ReportFormat format, unsigned threads) {
    if (format == ReportFormat::Xlsx) {
        std::vector<char> bytes;
        try {
            bytes = ReportXlsx(report, threads);
        } catch (const AutomationError& error) {
            return error.what();
        }
        // `bytes` is declared outside the try block because the view handed over here refers to
        // its storage.
        return ReplaceFileAtomically(path, {std::string_view(bytes.data(), bytes.size())});
    }
    // The pieces go to the file as they are, without being joined first.
    const std::vector<std::string> pieces = format == ReportFormat::Json
                                                ? ReportJsonPieces(report, threads)
                                                : ReportHtmlPieces(report, threads);
    // The views point into `pieces`, which therefore must stay alive and unchanged until the write
    // has returned.
    const std::vector<std::string_view> views(pieces.begin(), pieces.end());
    return ReplaceFileAtomically(path, views);
}

}  // namespace kalnor
