#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalnor {

/// The kind of an imported question, from its section heading, its type tag or its parts.
enum class PaperQuestionType { SingleChoice, MultipleChoice, Judgement, FillIn, ShortAnswer, Unknown };

/// The Chinese name of a type ("单选题", "多选题", "判断题", "填空题", "简答题", "未知题型").
std::u16string_view PaperQuestionTypeName(PaperQuestionType type);

/// One option of an imported question: its letter (A to H) and its text without the marker.
struct PaperOption {
    char16_t letter = u'A';
    std::u16string text;
};

/// A tagged extra after a question: the tag as the bank writes it ("解析", "难度", ...) and its
/// text, continuation lines joined with nothing.
struct PaperExtra {
    std::u16string tag;
    std::u16string text;
};

/// One question read from a paper. A judgement question is held as a two-option choice
/// A 正确 / B 错误 with the letter of its answer.
struct PaperQuestion {
    PaperQuestionType type = PaperQuestionType::Unknown;
    /// The stem: its lines joined with nothing, the number, type tags and an answer found in
    /// its brackets taken out.
    std::u16string stem;
    /// The options in letter order.
    std::vector<PaperOption> options;
    /// Answer letters, uppercase, in letter order, for choice and judgement questions.
    std::u16string answer;
    /// The answer as written, for the other questions (fill-in, short answer).
    std::u16string answerText;
    std::vector<PaperExtra> extras;
    /// Where the question's first line stands in its file, 1-based: a line of a text, a row
    /// of a sheet or a paragraph of a document (PaperImport::unit says which).
    std::size_t line = 0;
    /// Where the question's last line stands, counted as `line`: the last line the reader took
    /// for it (a line of its stem, options, answer or extras, such as a 【解析】 block), never an
    /// answer key's line at the end of the paper, a heading or shared material after it. The
    /// question spans `line` to `lastLine`; a row of a sheet or an item of a JSON file spans only
    /// its own place. 0 when unknown.
    std::size_t lastLine = 0;
    /// The sheet the row belongs to, for a workbook of several sheets; empty otherwise.
    std::u16string sheet;
    /// The place a bank's "**来源：" line names, for a question read from a bank the import
    /// wrote: the place in the paper first imported, which the bank writes again in place of
    /// `line` (the bank's own line). Empty otherwise.
    std::u16string source;
    /// The number the paper gives the question (0 when it gives none).
    std::size_t number = 0;
    /// True when a section heading or a type tag gave the type (not the parts).
    bool typeFromPaper = false;
    /// True when the answer came from an answer key at the end of the paper.
    bool answerFromKey = false;
};

/// A line of the paper the reader did not understand.
struct PaperUnreadLine {
    std::size_t line = 0;  ///< 1-based, counted in PaperImport::unit
    std::u16string text;   ///< the line as it stands, cut to its first kMaxReportedLineChars
    std::u16string sheet;  ///< as PaperQuestion::sheet
};

/// What the places of an import count: lines of a text, rows of a sheet, paragraphs of a
/// document.
enum class PaperPlaceUnit { Line, Row, Paragraph };

inline constexpr std::size_t kMaxReportedLineChars = 200;
/// The most unread lines an import lists; the others are only counted.
inline constexpr std::size_t kMaxListedUnreadLines = 10000;

struct PaperImport {
    std::vector<PaperQuestion> questions;
    /// The lines not understood, in order, the first kMaxListedUnreadLines of them.
    std::vector<PaperUnreadLine> unread;
    /// Lines not understood past the first kMaxListedUnreadLines (a binary file's text).
    std::size_t unreadNotListed = 0;
    /// Answers that came from an answer key.
    std::size_t answersFromKey = 0;
    PaperPlaceUnit unit = PaperPlaceUnit::Line;
    /// Lines read in a layout that only papers use, which a bank in the commands' own layout
    /// never holds: section headings, 【答案】/【解析】 and 解析： tags, answer-key headings and key
    /// lines, several options to a line with full-width spaces or tabs between them, options on
    /// the stem's line, several questions on one line, an answer inside the stem's brackets
    /// (its stem's line), type and difficulty tags, answer labels other than "答案：" (故选,
    /// 答案是, 参考答案 …), tags after the answer on its line, judgement options "true." /
    /// "false.", introductions to shared material. Each line counts once. A text whose own layout fails the
    /// commands' parser is taken as a paper when this is not 0.
    std::size_t paperLayoutLines = 0;
};


/// Reads a paper's text (as ReadTextFile gives it): section headings, numbered questions,
/// options, answers, tagged extras and an answer key at the end. One linear pass over the
/// lines, each line scanned a bounded number of times. Throws std::bad_alloc only.
///
/// Shared material ("阅读下面材料，完成1～3题", "……据此完成 1～2 题．", "读图，完成下列各题") is
/// kept as an extra "材料" on each question it names, with the introduction and the material's
/// lines joined as a stem's are; it is not put before the stems, which would make every question
/// on one long material look alike to the similarity test. The material stands above an
/// introduction that ends it ("据此…", "根据上述材料…") and below one that tells to read it
/// ("阅读…", "读图…", "（一）阅读…"). It goes to the questions of the numbers it names, or, when
/// it names none, to those that follow up to the next heading or material; material that names
/// no question of the paper is reported line by line.
///
/// A question needs no number where its options mark it: after a question with options, or
/// where no question is open, the line just above an option A line starts a new question.
///
/// A bank the import wrote reads back as the questions it was written from: the comment lines
/// "**TAG：text" right after a question (as ExtrasLineTag tells them) are its extras again,
/// "**题型：" giving its type, "**来源：" its place (PaperQuestion::source) and "**答案来源：答案表"
/// an answer from a key; "**题目：" starts a question written wholly as comment lines, its
/// "**选项：X.text" lines its options and "**答案：" lines its answer. Other comment lines are
/// skipped. In a text holding "**来源：" lines (a bank the import wrote) the lines of a choice
/// question are read as the commands read them: options are parted only by ASCII spaces, a
/// stem keeps its leading tags and options, and the bank's guards (U+2060 before a stem, U+00A0
/// before a next option's letter) are taken off again.
PaperImport ReadPaper(std::u16string_view text);

}  // namespace kalnor
