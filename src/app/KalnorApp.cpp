#include "app/KalnorApp.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSettings>
#include <algorithm>
#include <functional>
#include <new>
#include <system_error>

#include "app/AboutDlg.h"
#include "app/BankFiles.h"
#include "app/BankText.h"
#include "app/ChildFrame.h"
#include "app/CommandProgress.h"
#include "app/KalnorDoc.h"
#include "app/KalnorView.h"
#include "app/MainFrame.h"
#include "app/PaneText.h"
#include "app/QtUserInterface.h"
#include "app/ReviewWindow.h"
#include "app/WorkbookWindow.h"
#include "commands/Commands.h"
#include "commands/WorkbookCommands.h"
#include "papers/CanonicalBank.h"
#include "papers/PaperFile.h"
#include "sources/AutomationError.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"
#include "sources/WorkbookView.h"

namespace kalnor::app {

namespace {

/// The open-pane titles in creation order.
constexpr std::u16string_view kPaneTitles[] = {kBankPaneTitle, kInfoPaneTitle, kOutputPaneTitle};

/// A frame caption is compared as the program reads it: at most 79 characters.
constexpr qsizetype kCaptionLimit = 79;

QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

UserInterface& ChooseUi(UserInterface* given, std::unique_ptr<QtUserInterface>& own) {
    if (given != nullptr) return *given;
    own = std::make_unique<QtUserInterface>();
    return *own;
}

}  // namespace

CKalnorApp::CKalnorApp(UserInterface* ui)
    : ui_(ChooseUi(ui, ownUi_)), paneSet_(*this), state_(paneSet_, ui_) {}

CKalnorApp::~CKalnorApp() {
    // The back end may outlive no one who listens to it.
    ObserveVisible(state_.workbook, {});
}

PaneHandle CKalnorApp::DocumentPaneSet::FindPane(std::u16string_view title) {
    const QString wanted = ToQString(title);
    for (const auto& doc : app_.documents_) {
        if (doc->Frame()->windowTitle().left(kCaptionLimit) == wanted) return doc.get();
    }
    return nullptr;
}

CKalnorDoc& CKalnorApp::NewDocument() {
    CChildFrame* frame = mainFrame_->CreateChildFrame();
    documents_.push_back(std::make_unique<CKalnorDoc>(frame, frame->View()));
    return *documents_.back();
}

bool CKalnorApp::InitInstance(const QStringList& files) {
    mainFrame_ = std::make_unique<CMainFrame>(*this);
    if (ownUi_ != nullptr) ownUi_->SetOwner(mainFrame_.get());
    // Reading or formatting a bank of tens of megabytes takes seconds: the window keeps
    // painting meanwhile.
    state_.background = [this](std::function<void()> step, std::u16string_view label) {
        return RunInBackground(std::move(step), mainFrame_.get(), ToQString(label));
    };
    {
        QSettings store(QStringLiteral("Kalnor"), QStringLiteral("Kalnor"));
        const bool restored = mainFrame_->restoreGeometry(
            store.value(QStringLiteral("Workspace/Geometry")).toByteArray());
        mainFrame_->restoreState(store.value(QStringLiteral("Workspace/State")).toByteArray());
        // The first window, or one kept from a larger screen or a smaller scale, fits the
        // screen it opens on.
        mainFrame_->FitToScreen(!restored);
    }

    // The three panes, named in creation order; the last one made stays the active one.
    for (std::u16string_view title : kPaneTitles) {
        CKalnorDoc& doc = NewDocument();
        doc.SetTitle(ToQString(title));
        if (title == kInfoPaneTitle) doc.SetPaneText(kTextModeBanner);
    }
    mainFrame_->show();
    askSaveBank = [this](const QString& name) { return AskSaveChanges(mainFrame_.get(), name); };
    if (CKalnorDoc* bank = FindDocument(kBankPaneTitle)) bank->TrackChanges();
    // "题库" belongs to the text file just read into it (a workbook only shows its name there).
    state_.bankOpened = [this,
                         before = std::move(state_.bankOpened)](const std::filesystem::path& path) {
        if (before) before(path);
        const CKalnorDoc* bank = FindDocument(kBankPaneTitle);
        bankTextFile_ = state_.SourceMode || bank == nullptr ? std::filesystem::path() : path;
        bankTextGeneration_ = bank != nullptr ? bank->TextGeneration() : 0;
        // Another bank: what it holds is its own layout alone (an import sets this again).
        importedPaper_.clear();
        state_.carryExtras = false;
    };
    // Before any bank is opened: opening one reads its decisions.
    review_ = std::make_unique<ReviewController>(*this);

    // A file named on the command line is read into "题库" as the open-text-file command reads it.
    // Without the memory for it the program goes on as if it had not been named. A workbook
    // is opened once the back end runs, below.
    // A paper is imported once the back end runs too, as it may have to close a workbook.
    const bool workbookNamed =
        !files.isEmpty() && KindOfBankFile(files.first()) != BankFileKind::Text;
    if (!files.isEmpty() && !workbookNamed) {
        try {
            OpenTextFileAt(state_,
                           std::filesystem::path(QFile::encodeName(files.first()).toStdString()));
        } catch (const std::bad_alloc&) {
            if (CKalnorDoc* bank = FindDocument(kBankPaneTitle)) bank->SetPaneText({});
            ui_.ShowMessage(kOutOfMemoryMessage);
        }
    }
    mainFrame_->MdiArea()->setActiveSubWindow(documents_.back()->Frame());

    workbookWindow_ = new CWorkbookWindow(state_, mainFrame_.get());
    state_.mayCloseWorkbook = [this] { return MayCloseWorkbook(); };
    StartExcel(state_);
    // The back end's window shows and hides during a command; the window follows once the
    // command has set the workbook up.
    ObserveVisible(state_.workbook, [this](bool) {
        QMetaObject::invokeMethod(this, &CKalnorApp::SyncWorkbookWindow, Qt::QueuedConnection);
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CKalnorApp::ExitInstance);
    if (workbookNamed) mainFrame_->OpenBankFile(files.first());
    return true;
}

void CKalnorApp::ExitInstance() {
    if (exited_ || mainFrame_ == nullptr) return;
    exited_ = true;
    ObserveVisible(state_.workbook, {});
    if (workbookWindow_ != nullptr) workbookWindow_->HideWorkbook();
    QuitExcel(state_);
}

bool CKalnorApp::MayCloseWorkbook() {
    return workbookWindow_ == nullptr || workbookWindow_->MayCloseWorkbook();
}

std::filesystem::path CKalnorApp::BankTextFile() const {
    const CKalnorDoc* bank = FindDocument(kBankPaneTitle);
    if (bank == nullptr || bank->TextGeneration() != bankTextGeneration_) return {};
    return bankTextFile_;
}

bool CKalnorApp::MayReplaceBankText() {
    CKalnorDoc* bank = FindDocument(kBankPaneTitle);
    if (bank == nullptr || !bank->IsModified()) return true;
    // The question is about the pane: it is shown.
    mainFrame_->MdiArea()->setActiveSubWindow(bank->Frame());
    const std::filesystem::path file = BankTextFile();
    const QString name = file.empty() ? ToQString(kBankPaneTitle)
                                      : QFileInfo(QFile::decodeName(file.c_str())).fileName();
    switch (askSaveBank ? askSaveBank(name) : SaveAnswer::Cancel) {
        case SaveAnswer::Save:
            return SaveBankText(false);
        case SaveAnswer::Discard:
            return true;
        case SaveAnswer::Cancel:
            break;
    }
    return false;
}

bool CKalnorApp::SaveBankText(bool chooseName) {
    CKalnorDoc* bank = FindDocument(kBankPaneTitle);
    if (bank == nullptr) return false;
    const std::filesystem::path own = BankTextFile();
    std::filesystem::path target = own;
    if (chooseName || own.empty()) {
        // An imported bank is offered a name of its own beside the paper: "试卷.题库.txt".
        const std::filesystem::path paper = ImportedPaper();
        std::u16string proposed = own.empty() ? std::u16string(kBankPaneTitle) : PathToUtf16(own);
        if (own.empty() && !paper.empty()) {
            std::filesystem::path name = paper;
            name.replace_extension();
            proposed = PathToUtf16(name) + u".题库.txt";
        }
        const auto chosen = ui_.ChooseFileToSave(u"另存为", {{u"所有文件(*.*)", u"*.*"}}, proposed);
        if (!chosen) return false;
        target = *chosen;
    }
    std::error_code ignored;
    // A paper that was imported is never written: the bank is no paper.
    if (RefuseToWriteOverPaper(target)) return false;
    try {
        const std::u16string text = bank->ReadPaneText();
        if (own.empty()) {
            // A bank typed in has no encoding of its own: it is saved as the panes are.
            if (SavePaneTextAt(state_, target, text) != CommandOutcome::Completed) return false;
        } else {
            // The bank's own encoding and line breaks, as its file has them now.
            TextFileForm form;
            {
                const std::optional<std::string> bytes = ReadFileBytes(own);
                if (bytes) form = FormOfTextFile(*bytes);
            }
            // What follows a zero character in the file never reached "题库": it would be lost.
            if (form.endsEarly && std::filesystem::equivalent(target, own, ignored)) {
                ui_.ShowFileError(kWriteFileFailedMessage, target,
                                  u"文件中有零字符，其后的内容没有读入题库，保存会丢失这些内容；"
                                  u"请另存为其他文件");
                return false;
            }
            const std::string reason = SaveTextInForm(target, text, form);
            if (!reason.empty()) {
                ui_.ShowFileError(kWriteFileFailedMessage, target, Utf8ToUtf16(reason));
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        ui_.ShowMessage(kOutOfMemoryMessage);
        return false;
    }
    bank->MarkUnmodified();
    bankTextFile_ = target;
    bankTextGeneration_ = bank->TextGeneration();
    return true;
}

std::shared_ptr<CKalnorApp::ImportedFile> CKalnorApp::ReadPaperFile(
    const std::filesystem::path& path, CommandOutcome& outcome,
    std::optional<std::u16string> plainMarker) {
    // The step owns what it makes: after a cancel it may outlive this call.
    auto file = std::make_shared<ImportedFile>();
    auto problem = std::make_shared<std::u16string>();
    auto step = [file, problem, path, plainMarker = std::move(plainMarker)] {
        PaperFileImport read = ImportPaperFile(path);
        if (!read.paper) {
            *problem = read.problem.empty() ? std::u16string(kReadFileFailedMessage) : read.problem;
            return;
        }
        file->paper = std::move(*read.paper);
        file->bank = plainMarker ? WritePlainBank(file->paper, *plainMarker)
                                 : WriteCanonicalBank(file->paper);
        file->report = ImportReportText(file->paper, plainMarker.has_value());
        // A text paper is shown at the places the import did not understand: its text as it
        // was imported, not as the file may stand later.
        if (PaperFileKindOf(path) == PaperFileKind::Text && !file->paper.unread.empty()) {
            if (const auto text = ReadTextFile(path)) {
                QString shown = PaneToViewText(*text);
                // A plain view lays out a whole line at once: a paper with a line longer than
                // the panes show in the plain view is shown at its places by their text alone.
                qsizetype longest = 0;
                for (qsizetype start = 0; start <= shown.size();) {
                    qsizetype end = shown.indexOf(QLatin1Char('\n'), start);
                    if (end < 0) end = shown.size();
                    longest = std::max(longest, end - start);
                    start = end + 1;
                }
                if (longest <= CKalnorView::kLongLine) {
                    file->paperText = std::make_shared<const QString>(std::move(shown));
                }
            }
        }
    };
    if (!state_.background) {
        step();
    } else if (!state_.background(step, u"正在导入试卷...")) {
        outcome = CommandOutcome::Cancelled;
        return nullptr;
    }
    if (!problem->empty()) {
        ui_.ShowMessage(*problem);
        outcome = CommandOutcome::Failed;
        return nullptr;
    }
    outcome = CommandOutcome::Completed;
    if (std::find(importedPapers_.begin(), importedPapers_.end(), path) == importedPapers_.end()) {
        importedPapers_.push_back(path);
    }
    return file;
}

bool CKalnorApp::RefuseToWriteOverPaper(const std::filesystem::path& target) {
    std::error_code ignored;
    for (const std::filesystem::path& paper : importedPapers_) {
        if (std::filesystem::equivalent(target, paper, ignored)) {
            ui_.ShowFileError(kWriteFileFailedMessage, target,
                              u"这是导入的试卷或题库表格，不能写入；请另存为其他文件");
            return true;
        }
    }
    return false;
}

void CKalnorApp::KeepUnreadPlaces(const std::filesystem::path& path, const ImportedFile& file) {
    for (const PaperUnreadLine& line : file.paper.unread) {
        UnreadPlace place;
        place.paper = path;
        place.unit = file.paper.unit;
        place.line = line.line;
        place.sheet = ToQString(line.sheet);
        place.text = ToQString(line.text);
        place.paperText = file.paperText;
        unreadPlaces_[ToQString(UnreadLineText(file.paper, line))] = std::move(place);
    }
}

const UnreadPlace* CKalnorApp::UnreadPlaceOf(const QString& infoLine) const {
    const auto it = unreadPlaces_.find(infoLine);
    return it == unreadPlaces_.end() ? nullptr : &it->second;
}

CommandOutcome CKalnorApp::ImportPaperAt(const std::filesystem::path& path, bool announce) {
    // Asked before the file is read: nothing changes when the workbook stays open.
    if (!kalnor::MayCloseWorkbook(state_)) return CommandOutcome::Cancelled;
    CommandOutcome outcome = CommandOutcome::Completed;
    const std::shared_ptr<ImportedFile> file = ReadPaperFile(path, outcome);
    if (file == nullptr) return outcome;

    // Text mode, as opening a text bank enters it.
    state_.SourceMode = false;
    PaneHandle info = state_.panes.FindPane(kInfoPaneTitle);
    if (info != nullptr && announce) info->AppendToPane(u"\r\n***进行文本文件操作！\r\n");
    CloseWorkbookAndHideExcel(state_);
    state_.bankZeroCut.reset();
    if (CKalnorDoc* bank = FindDocument(kBankPaneTitle)) bank->TakePaneText(std::move(file->bank));
    importedQuestions_ = std::make_shared<const PaperImport>(file->paper);
    importedMarker_.reset();
    if (info != nullptr) {
        const QString name = QFileInfo(QFile::decodeName(path.c_str())).fileName();
        info->AppendToPane(u"\r\n导入试卷：" + name.toStdU16String() + u"\r\n" + file->report);
        if (!file->paper.unread.empty()) info->AppendToPane(kUnreadLinesHint);
    }
    unreadPlaces_.clear();
    KeepUnreadPlaces(path, *file);
    // The paper goes on the recent files and brings the decisions kept beside it; "题库" still
    // has no file of its own, so that no save ever writes into the paper.
    if (state_.bankOpened) state_.bankOpened(path);
    bankTextFile_.clear();
    importedPaper_ = path;
    if (const CKalnorDoc* bank = FindDocument(kBankPaneTitle)) {
        importGeneration_ = bank->TextGeneration();
    }
    state_.carryExtras = true;
    return CommandOutcome::Completed;
}

std::filesystem::path CKalnorApp::ImportedPaper() const {
    const CKalnorDoc* bank = FindDocument(kBankPaneTitle);
    if (bank == nullptr || state_.SourceMode || bank->TextGeneration() != importGeneration_) {
        return {};
    }
    return importedPaper_;
}

void CKalnorApp::SyncCarryExtras() { state_.carryExtras = !ImportedPaper().empty(); }

void CKalnorApp::FitImportedBankTo(bool plainCommand) {
    CKalnorDoc* bank = FindDocument(kBankPaneTitle);
    if (bank == nullptr || ImportedPaper().empty() || importedQuestions_ == nullptr ||
        bank->IsModified()) {
        return;
    }
    const std::u16string& marker = state_.settings.PlainMarker;
    if (plainCommand ? importedMarker_ == marker : !importedMarker_) return;
    // Only an unchanged import is written again: nothing of the user's is lost.
    std::u16string text;
    try {
        text = plainCommand ? WritePlainBank(*importedQuestions_, marker)
                            : WriteCanonicalBank(*importedQuestions_);
    } catch (const std::bad_alloc&) {
        return;  // the command reads the bank as it stands
    }
    bank->TakePaneText(std::move(text));
    importGeneration_ = bank->TextGeneration();
    if (plainCommand) {
        importedMarker_ = marker;
    } else {
        importedMarker_.reset();
    }
    if (PaneHandle info = state_.panes.FindPane(kInfoPaneTitle)) {
        info->AppendToPane(plainCommand ? u"\r\n导入的试卷已按普通试题的格式重新写入题库。\r\n"
                                        : u"\r\n导入的试卷已按选择题的格式重新写入题库。\r\n");
    }
}

void CKalnorApp::SyncWorkbookWindow() {
    if (workbookWindow_ == nullptr || runningCommands_ > 0) return;
    bool visible = false;
    if (!exited_ && state_.workbook.ExcelStarted) {
        try {
            visible = state_.workbook.Excel.Visible();
        } catch (const AutomationError&) {
            visible = false;  // the back end has ended
        }
    }
    std::shared_ptr<WorkbookView> view = visible ? FindWorkbookView(state_.workbook) : nullptr;
    if (view == nullptr) {
        workbookWindow_->HideWorkbook();
        return;
    }
    // This runs after commands and from the event loop, where nothing may escape.
    try {
        workbookWindow_->ShowWorkbook(std::move(view));
    } catch (const std::bad_alloc&) {
        workbookWindow_->HideWorkbook();
        ui_.ShowMessage(kOutOfMemoryMessage);
    }
}

CKalnorDoc* CKalnorApp::ActiveDocument() const {
    if (mainFrame_ == nullptr) return nullptr;
    QMdiSubWindow* current = mainFrame_->MdiArea()->currentSubWindow();
    for (const auto& doc : documents_) {
        if (doc->Frame() == current) return doc.get();
    }
    return nullptr;
}

CKalnorDoc* CKalnorApp::FindDocument(std::u16string_view title) const {
    for (const auto& doc : documents_) {
        if (doc->Title() == ToQString(title)) return doc.get();
    }
    return nullptr;
}

QPrinter& CKalnorApp::Printer() {
    if (printer_ == nullptr) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void CKalnorApp::OnAbout() {
    CAboutDlg dialog(mainFrame_.get());
    dialog.exec();
}

void CKalnorApp::OnFilePrintSetup() {
    QPageSetupDialog dialog(&Printer(), mainFrame_.get());
    dialog.setWindowTitle(QStringLiteral("打印设置"));
    dialog.exec();
}

}  // namespace kalnor::app
