#include "app/KalnorApp.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSettings>
#include <functional>
#include <new>
#include <system_error>

#include "app/AboutDlg.h"
#include "app/BankFiles.h"
#include "app/BankText.h"
#include "app/ChildFrame.h"
#include "app/CommandProgress.h"
#include "app/KalnorDoc.h"
#include "app/MainFrame.h"
#include "app/QtUserInterface.h"
#include "app/ReviewWindow.h"
#include "app/WorkbookWindow.h"
#include "commands/Commands.h"
#include "commands/WorkbookCommands.h"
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
    };
    // Before any bank is opened: opening one reads its decisions.
    review_ = std::make_unique<ReviewController>(*this);

    // A file named on the command line is read into "题库" as the open-text-file command reads it.
    // Without the memory for it the program goes on as if it had not been named. A workbook
    // is opened once the back end runs, below.
    const bool workbookNamed =
        !files.isEmpty() && KindOfBankFile(files.first()) == BankFileKind::Workbook;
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
        const std::u16string proposed =
            own.empty() ? std::u16string(kBankPaneTitle) : PathToUtf16(own);
        const auto chosen = ui_.ChooseFileToSave(u"另存为", {{u"所有文件(*.*)", u"*.*"}}, proposed);
        if (!chosen) return false;
        target = *chosen;
    }
    std::error_code ignored;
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
