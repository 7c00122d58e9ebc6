// 文件 > 另存为 after a dedupe or a check of a Word paper: the paper itself without the dropped
// questions, as a Word document.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMdiArea>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "AppTestSupport.h"
#include "app/ChildFrame.h"
#include "app/ImportedPaper.h"
#include "app/KalnorApp.h"
#include "app/KalnorDoc.h"
#include "app/MainFrame.h"
#include "commands/Commands.h"
#include "papers/DocxReader.h"
#include "sources/Utf.h"
#include "sources/XlsxPackage.h"

namespace kalnor::app::test {
namespace {

constexpr int kImport = static_cast<int>(MenuCommand::ImportPaper);
constexpr int kSaveAs = 57604;

std::string P(const std::string& text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

/// A Word paper whose third question repeats the first.
std::string Paper() {
    const std::string body = P("1. 水的化学式是") + P("A. H2O B. CO2") + P("答案：A") +
                             P("2. 地球绕着什么转") + P("A. 太阳 B. 月亮") + P("答案：A") +
                             P("3. 水的化学式是") + P("A. H2O B. CO2") + P("答案：A") +
                             P("【解析】重复的一题。");
    const std::vector<char> bytes = xlsx::WriteNewPackage(
        {{"word/document.xml",
          "<?xml version=\"1.0\"?><w:document "
          "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
              body + "<w:sectPr/></w:body></w:document>"}});
    return std::string(bytes.begin(), bytes.end());
}

std::filesystem::path FsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

std::vector<std::string> StemsOf(const QString& path) {
    std::vector<std::string> out;
    const DocxText text = ReadDocxFile(FsPath(path));
    if (!text.lines) return {"unreadable: " + Utf16ToUtf8(text.problem)};
    for (const PaperQuestion& q : ImportDocxLines(*text.lines).questions) out.push_back(Utf16ToUtf8(q.stem));
    return out;
}

class WordOutput : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
        app_ = std::make_unique<CKalnorApp>(&ui_);
        ASSERT_TRUE(app_->InitInstance());
        app_->askSaveBank = [](const QString&) { return SaveAnswer::Discard; };
        paper_ = dir_.filePath(QStringLiteral("试卷.docx"));
        QFile file(paper_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::string bytes = Paper();
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    CMainFrame& frame() { return *app_->MainFrame(); }
    CKalnorDoc& doc(std::u16string_view title) { return *app_->FindDocument(title); }
    void SaveOutputAs(const QString& path) {
        frame().MdiArea()->setActiveSubWindow(doc(kOutputPaneTitle).Frame());
        ui_.fileAnswers.push_back(FsPath(path));
        frame().CommandAction(kSaveAs)->trigger();
    }

    QTemporaryDir dir_;
    QString paper_;
    ScriptedUi ui_;
    std::unique_ptr<CKalnorApp> app_;
};

TEST_F(WordOutput, SaveAsWritesTheDedupedWordPaper) {
    ui_.fileAnswers.push_back(FsPath(paper_));
    frame().CommandAction(kImport)->trigger();
    ASSERT_EQ(frame().OnQuestionCommand(CommandId::ChoiceDedupe), CommandOutcome::Completed);

    const QString cleaned = dir_.filePath(QStringLiteral("试卷.去重.docx"));
    SaveOutputAs(cleaned);
    ASSERT_FALSE(ui_.lastFilters.empty());
    EXPECT_EQ(ui_.lastFilters.front().description, kWordFilterText);
    EXPECT_EQ(ui_.lastProposedName, FsPath(cleaned).u16string());
    EXPECT_EQ(StemsOf(cleaned), (std::vector<std::string>{"水的化学式是", "地球绕着什么转"}));

    // A text name still gets the text of "输出".
    const QString text = dir_.filePath(QStringLiteral("去重.txt"));
    SaveOutputAs(text);
    QFile saved(text);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("\xFF\xFE")) << "the pane's text, as the panes are saved";

    // Another command's result is no cleaned paper: the Word document is not offered.
    ASSERT_EQ(frame().OnQuestionCommand(CommandId::ChoiceFormatWord), CommandOutcome::Completed);
    ui_.fileAnswers.push_back(std::nullopt);
    frame().MdiArea()->setActiveSubWindow(doc(kOutputPaneTitle).Frame());
    frame().CommandAction(kSaveAs)->trigger();
    ASSERT_EQ(ui_.lastFilters.size(), 1u);
    EXPECT_EQ(ui_.lastFilters.front().pattern, u"*.*");
}

TEST_F(WordOutput, AMacroEnabledPaperIsSavedAsItsOwnKind) {
    const QString macro = dir_.filePath(QStringLiteral("宏.docm"));
    ASSERT_TRUE(QFile::copy(paper_, macro));
    ui_.fileAnswers.push_back(FsPath(macro));
    frame().CommandAction(kImport)->trigger();
    ASSERT_EQ(frame().OnQuestionCommand(CommandId::ChoiceDedupe), CommandOutcome::Completed);

    // A .docx name would hold a macro-enabled package under the wrong kind: refused, nothing
    // written.
    const QString wrong = dir_.filePath(QStringLiteral("去重.docx"));
    SaveOutputAs(wrong);
    EXPECT_EQ(ui_.lastFilters.front().description, kMacroWordFilterText);
    EXPECT_EQ(ui_.lastProposedName, FsPath(dir_.filePath(QStringLiteral("宏.去重.docm"))).u16string());
    EXPECT_FALSE(QFile::exists(wrong));
    ASSERT_FALSE(ui_.messages.empty());
    EXPECT_EQ(ui_.messages.back(), u"去重后的 Word 试卷要保存为与原试卷相同类型的文件（.docm）。");
    const QString cleaned = dir_.filePath(QStringLiteral("宏.去重.docm"));
    SaveOutputAs(cleaned);
    EXPECT_EQ(StemsOf(cleaned), (std::vector<std::string>{"水的化学式是", "地球绕着什么转"}));
}

TEST_F(WordOutput, SaveAsWritesTheCheckedWordBatch) {
    const QString bank = dir_.filePath(QStringLiteral("题库.txt"));
    {
        QFile file(bank);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("1.地球绕着什么转\r\nA.太阳\r\nB.月亮\r\n答案：A\r\n").toUtf8());
    }
    ui_.fileAnswers.push_back(FsPath(bank));
    frame().CommandAction(57600)->trigger();  // 打开文本文件
    ui_.fileAnswers.push_back(FsPath(paper_));
    ASSERT_EQ(frame().OnQuestionCommand(CommandId::ChoiceCheckNew), CommandOutcome::Completed);
    const QString cleaned = dir_.filePath(QStringLiteral("新题.docx"));
    SaveOutputAs(cleaned);
    EXPECT_EQ(ui_.lastFilters.front().description, kWordFilterText);
    EXPECT_EQ(StemsOf(cleaned), (std::vector<std::string>{"水的化学式是"}));
}

}  // namespace
}  // namespace kalnor::app::test
