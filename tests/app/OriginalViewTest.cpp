// The review of a bank imported from a Word paper: the tab "原文" shows the pair as the paper
// does, its pictures as the document's image resources and its formulas written out.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "AppTestSupport.h"
#include "DocxTestPackage.h"
#include "app/KalnorApp.h"
#include "app/MainFrame.h"
#include "app/ReviewWindow.h"
#include "commands/Commands.h"

namespace kalnor::app::test {
namespace {

using kalnor::test::Docx;
using kalnor::test::ImageRel;
using kalnor::test::P;
using kalnor::test::R;
using kalnor::test::Rels;

// Wraps the text in one Office Math run. The text goes in unescaped, so it must hold no "<" or
// "&".
std::string MathRun(const std::string& text) { return "<m:r><m:t>" + text + "</m:t></m:r>"; }

/// A triangle drawn on white, as a PNG file.
std::string TrianglePng() {
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The apex is the single pixel (60, 10), and each row below adds one pixel on either side. At
    // y = 69 the row runs from x = 1 to x = 119, still within the 120 pixel width.
    for (int y = 10; y < 70; ++y) {
        for (int x = 60 - (y - 10); x <= 60 + (y - 10); ++x) {
            if (x >= 0 && x < 120) image.setPixel(x, y, qRgb(0x1e, 0x88, 0xe5));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so the format is named here.
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

/// Two alike questions, each with the picture and a formula (x² = ½), `lead` before it.
std::vector<char> WordPaper(const std::string& png, const std::string& lead = "已知") {
    // The extent is in EMU, 9525 to a pixel at 96 dpi: 1143000 by 762000 gives the picture's own
    // 120 by 80. The embed id must be the one the relationships part defines.
    const std::string picture =
        "<w:r><w:drawing><wp:inline><wp:extent cx=\"1143000\" cy=\"762000\"/><a:graphic>"
        "<a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rId1\"/></pic:blipFill></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    const std::string formula = "<m:oMath><m:sSup><m:e>" + MathRun("x") + "</m:e><m:sup>" +
                                MathRun("2") + "</m:sup></m:sSup>" + MathRun("=") +
                                "<m:f><m:num>" + MathRun("1") + "</m:num><m:den>" + MathRun("2") +
                                "</m:den></m:f></m:oMath>";
    // Paragraph 1 is the section heading. Each question adds three paragraphs, stem, options and
    // answer, so the questions start at paragraphs 2 and 5, the places the test expects in the
    // tree.
    std::string body = P(R("一、单选题"));
    for (const char* number : {"1", "2"}) {
        body += P(R(std::string(number) + ". " + lead) + formula + R("，如图所示三角形的面积是（  ）") +
                  picture) +
                P(R("A. 1  B. 2  C. 3  D. 4")) + P(R("答案：A"));
    }
    body += P(R("二、附录")) + P(R("草稿纸"));
    return Docx(body, {{"word/_rels/document.xml.rels", Rels(ImageRel("rId1", "media/image1.png"))},
                       {"word/media/image1.png", png}});
}

// Follows one window through three reviews: the imported paper, the same paper rewritten on disk,
// and a plain text bank. The same tabs and document are looked at throughout, so each step also
// depends on the state left by the one before.
TEST(OriginalView, ReviewOfAWordPaperShowsThePairAsThePaperDoes) {
    QSettings(QStringLiteral("Kalnor"), QStringLiteral("Kalnor")).clear();
    QTemporaryDir dir;
    ScriptedUi ui;
    auto app = std::make_unique<CKalnorApp>(&ui);
    ASSERT_TRUE(app->InitInstance());
    app->askSaveBank = [](const QString&) { return SaveAnswer::Discard; };
    CMainFrame& frame = *app->MainFrame();

    const std::string png = TrianglePng();
    const QString paper = dir.filePath(QStringLiteral("几何.docx"));
    {
        const std::vector<char> bytes = WordPaper(png);
        QFile file(paper);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // The answer has to be queued before the import is triggered, because the scripted interface
    // hands it over in place of a file dialog.
    ui.fileAnswers.push_back(std::filesystem::path(QFile::encodeName(paper).toStdString()));
    frame.CommandAction(static_cast<int>(MenuCommand::ImportPaper))->trigger();
    ASSERT_TRUE(app->State().carryExtras);
    ASSERT_EQ(frame.OnQuestionCommand(CommandId::ChoiceMergeSimilar), CommandOutcome::Completed);
    frame.CommandAction(static_cast<int>(MenuCommand::ReviewSimilar))->trigger();
    CReviewWindow* window = app->Review()->Window();
    ASSERT_NE(window, nullptr);
    window->resize(1100, 760);

    // The places in the paper beside the question numbers.
    QTreeWidgetItem* group = window->Tree()->topLevelItem(0);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->text(1).endsWith(QStringLiteral("，原文第2段"))) << group->text(1).toStdString();
    ASSERT_EQ(group->childCount(), 1);
    EXPECT_TRUE(group->child(0)->text(1).endsWith(QStringLiteral("，原文第5段")));

    QTabWidget* tabs = window->PairTabs();
    ASSERT_TRUE(tabs->isTabVisible(1));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("原文"));
    // Has to be checked before the tab is selected, since selecting it fills the document.
    EXPECT_TRUE(window->OriginalView()->document()->isEmpty()) << "made only when it is shown";
    tabs->setCurrentIndex(1);
    QTextDocument* original = window->OriginalView()->document();
    const QString html = original->toHtml();
    const QString text = original->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("首题（第1题"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("如图所示三角形的面积是"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("A. 1"))) << text.toStdString();
    // Only the questions' paragraphs: the last one ends where the import says it does.
    EXPECT_FALSE(text.contains(QStringLiteral("单选题"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("附录"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("草稿纸"))) << text.toStdString();
    // The formula: x raised to 2, the fraction with its slash.
    EXPECT_TRUE(text.contains(QStringLiteral("x2=1\u20442"))) << text.toStdString();
    // Plain text gives the raised 2 as an ordinary "2", so only the markup can show that it is a
    // superscript.
    EXPECT_TRUE(html.contains(QStringLiteral("vertical-align:super"))) << html.toStdString();

    // The picture, under the name the image takes, is the paper's own.
    const qsizetype at = html.indexOf(QStringLiteral("<img src=\"docx-image-"));
    ASSERT_GE(at, 0) << html.toStdString();
    // The opening up to and including the quote is 10 characters long, so the name starts there
    // and runs up to the next quote.
    const qsizetype from = at + 10;
    const QString name = html.mid(from, html.indexOf(QLatin1Char('"'), from) - from);
    const QImage shown = original->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
    ASSERT_FALSE(shown.isNull()) << name.toStdString();
    EXPECT_EQ(shown.size(), QSize(120, 80));
    // Row 40 of the triangle spans x = 30 to 90, so the pixel compared is a coloured one and a
    // blank white picture would fail.
    EXPECT_EQ(shown.pixel(60, 40), QImage::fromData(QByteArray::fromStdString(png)).pixel(60, 40));
    window->grab().save(QStringLiteral(SCREENSHOT_DIR "/review-original.png"));

    // The paper changed on disk since: the next review reads it again.
    {
        const std::vector<char> bytes = WordPaper(png, "设");
        QFile file(paper);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    const std::filesystem::path paperPath(QFile::encodeName(paper).toStdString());
    // Two writes close together can get the same time on a file system with coarse timestamps.
    // Moving it five seconds on makes the new paper's time differ.
    std::filesystem::last_write_time(
        paperPath, std::filesystem::last_write_time(paperPath) + std::chrono::seconds(5));
    // The tab is still the current one, so the review has to refill it without a tab change to set
    // it off.
    frame.CommandAction(static_cast<int>(MenuCommand::ReviewSimilar))->trigger();
    EXPECT_TRUE(original->toPlainText().contains(QStringLiteral("1. 设x")))
        << original->toPlainText().toStdString();

    // A bank of the commands' own layout has no such tab.
    const QString bank = dir.filePath(QStringLiteral("bank.txt"));
    {
        QFile file(bank);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Two identical questions, so that there is again a pair to review and the tab is not
        // hidden for want of one.
        file.write(QStringLiteral("1. 水是什么？\r\nA. 水\r\nB. 火\r\n答案：A\r\n\r\n"
                                  "2. 水是什么？\r\nA. 水\r\nB. 火\r\n答案：A\r\n")
                       .toUtf8());
    }
    ui.fileAnswers.push_back(std::filesystem::path(QFile::encodeName(bank).toStdString()));
    frame.CommandAction(57600)->trigger();
    ASSERT_EQ(frame.OnQuestionCommand(CommandId::ChoiceMergeSimilar), CommandOutcome::Completed);
    frame.CommandAction(static_cast<int>(MenuCommand::ReviewSimilar))->trigger();
    EXPECT_FALSE(tabs->isTabVisible(1));
    // The hidden tab was the current one until now, so the window must have moved back to the
    // first.
    EXPECT_EQ(tabs->currentIndex(), 0);
}

}  // namespace
}  // namespace kalnor::app::test
