#include "app/ReviewDecisions.h"

#include <QTimer>

#include <system_error>

#include "commands/Commands.h"
#include "decisions/Fingerprint.h"
#include "sources/Utf.h"

namespace kalnor::app {

namespace {

bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

/// The question as the parser made it, viewing the report's texts: a multiple-choice question
/// with its stem, options and answer; an ordinary question with its body and compact body.
ChoiceQuestion ChoiceOf(const ReportQuestion& question) {
    ChoiceQuestion q;
    q.stem = question.stem;
    for (std::size_t i = 0; i < question.options.size() && i < q.options.size(); ++i) {
        q.options[i] = question.options[i];
    }
    q.answer = question.answer;
    return q;
}

}  // namespace

std::filesystem::path DecisionsFileFor(const std::filesystem::path& bank) {
    std::filesystem::path file = bank;
    file += ".kalnor.json";
    return file;
}

std::string QuestionFingerprint(const SimilarityReport& report, const ReportQuestion& question) {
    if (report.type == ReportQuestionType::Choice) return ChoiceFingerprint(ChoiceOf(question));
    // The report keeps an ordinary question's body as written; its compact body is that
    // body without blanks.
    std::u16string compact;
    compact.reserve(question.stem.size());
    for (const char16_t c : question.stem) {
        if (!IsBlank(c)) compact.push_back(c);
    }
    PlainQuestion q;
    q.text = question.stem;
    q.compact = compact;
    return PlainFingerprint(q);
}

std::string QuestionExcerpt(const ReportQuestion& question) {
    // Both kinds of question start their excerpt with the stem (body) as written.
    return ChoiceExcerpt(ChoiceOf(question));
}

BankDecisions::BankDecisions(AppState& app) : app_(app), timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { SaveNow(); });
}

BankDecisions::~BankDecisions() {
    if (!pending_.empty() && !file_.empty() && !Broken()) Save(true);
}

namespace {

std::uintmax_t SizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

}  // namespace

const Decisions& BankDecisions::Current() const noexcept {
    static const Decisions kNone;
    return decisions_ != nullptr ? *decisions_ : kNone;
}

void BankDecisions::Open(const std::filesystem::path& bank) {
    SaveNow();
    Forget();
    file_ = DecisionsFileFor(bank);
    // Looked at without following a link: a link there, even one to nothing, is refused by
    // LoadDecisionsFile rather than taken for a bank without decisions, so that no save ever
    // makes the file a planted link points at.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file_, error);
    if (status.type() == std::filesystem::file_type::not_found) return;  // no decisions
    auto loaded = std::make_shared<Decisions>();
    problem_ = LoadDecisionsFile(file_, *loaded);
    if (!problem_.empty()) {
        app_.ui.ShowMessage(Utf8ToUtf16(problem_) +
                            u"\r\n这些判定不会被应用，判定文件也不会被改写。");
        return;
    }
    decisions_ = std::move(loaded);
    app_.decisions = decisions_;
    fileBytes_ = SizeOf(file_);
}

void BankDecisions::MoveTo(const std::filesystem::path& bank) {
    if (decisions_ == nullptr || Broken()) {
        Open(bank);
        return;
    }
    file_ = DecisionsFileFor(bank);
    // The whole of the decisions goes to the new file, edits not yet saved included.
    timer_->stop();
    pending_ = DecisionEdits();
    const std::string reason = SaveDecisionsFile(file_, *decisions_);
    if (!reason.empty()) {
        app_.ui.ShowFileError(
            u"写文件失败！判定已记下，但没有保存到判定文件；下一次判定时会再保存。", file_,
            Utf8ToUtf16(reason));
        pending_.Record(Decisions(), *decisions_);
        return;
    }
    lastSave_ = std::chrono::steady_clock::now();
    fileBytes_ = SizeOf(file_);
}

void BankDecisions::Forget() {
    SaveNow();
    timer_->stop();
    file_.clear();
    pending_ = DecisionEdits();
    fileBytes_ = 0;
    decisions_.reset();
    problem_.clear();
    app_.decisions.reset();
}

void BankDecisions::ShowBroken() const {
    app_.ui.ShowMessage(
        Utf8ToUtf16(problem_) +
        u"\r\n判定没有保存：判定文件有错误，不会被改写。请改正或删除它，再重新打开题库。");
}

bool BankDecisions::Change(const std::function<bool(Decisions&)>& change) {
    if (file_.empty()) {
        app_.ui.ShowMessage(u"判定保存在题库文件旁边：请先打开一个题库文件。");
        return false;
    }
    if (Broken()) {
        ShowBroken();
        return false;
    }
    auto changed = std::make_shared<Decisions>(Current());
    if (!change(*changed)) return false;
    pending_.Record(Current(), *changed);
    decisions_ = changed;
    app_.decisions = decisions_;
    const auto since = std::chrono::steady_clock::now() - lastSave_;
    if (fileBytes_ < kGatherFromBytes || since >= kGatherFor) {
        Save();
    } else if (!timer_->isActive()) {
        timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(kGatherFor - since));
    }
    return true;
}

void BankDecisions::SaveNow() {
    if (!pending_.empty() && !file_.empty() && !Broken()) Save();
}

void BankDecisions::Save(bool quiet) {
    timer_->stop();
    // The file is read again and this desktop's edits made on it, so that what another
    // desktop or a hand edit saved there meanwhile stays, and is in force here from now on.
    Decisions merged;
    const std::string reason = SaveDecisionsMerging(file_, pending_, merged);
    lastSave_ = std::chrono::steady_clock::now();
    if (!reason.empty()) {
        if (!quiet) {
            app_.ui.ShowFileError(
                u"写文件失败！判定已记下，但没有保存到判定文件；下一次判定时会再保存。", file_,
                Utf8ToUtf16(reason));
        }
        return;
    }
    pending_ = DecisionEdits();
    decisions_ = std::make_shared<const Decisions>(std::move(merged));
    app_.decisions = decisions_;
    fileBytes_ = SizeOf(file_);
}

}  // namespace kalnor::app
