/*
 * Cuts dropped questions out of a Word document and rewrites the typed numbers of the kept ones by
 * editing the XML text in place, so bytes no edit touches are copied unchanged. A paper and its
 * dropped flags first become paragraph numbers to remove and numbers to change. The main part is
 * then scanned into elements with byte ranges, one walk numbers the paragraphs as the reader does,
 * and a second turns the request into sorted, non-overlapping edits. The result is read back and
 * its questions counted before the target file is replaced. Problems inside the cleaning travel as
 * exceptions and leave as message text.
 */
#include "papers/DocxCleaner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <pugixml.hpp>

#include "papers/DocxParts.h"
#include "papers/DocxReader.h"
#include "sources/AtomicFile.h"
#include "sources/AutomationError.h"
#include "sources/TextFile.h"
#include "sources/Utf.h"
#include "sources/XlsxPackage.h"

namespace kalnor {

namespace {

using Bytes = std::string_view;

using docx::kWordNs;
using docx::kWordStrictNs;
using docx::LocalName;

/// Why a document cannot be cleaned; thrown inside this file only.
struct CleanProblem {
    std::u16string text;
};

// Never returns, so the code after a failed check can rely on what was checked. CleanDocx catches
// the exception and turns it into the result's problem text.
[[noreturn]] void Fail(std::u16string text) { throw CleanProblem{std::move(text)}; }

// ---------------------------------------------------------------------------------------------
// The document's elements with the byte ranges they take in its XML

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct Element {
    // A view into the scanned XML, not a copy: the XML text has to outlive the tree and whatever
    // keeps this name.
    Bytes name;                      ///< the qualified name ("w:p")
    std::size_t begin = 0;           ///< the "<" of the start tag
    std::size_t headEnd = 0;         ///< just past the start tag's ">"
    std::size_t tailBegin = 0;       ///< the "<" of the end tag (headEnd when self-closing)
    std::size_t end = 0;             ///< just past the element
    // Links are indices into the tree's vector, not pointers, because the vector moves its
    // elements while it grows. kNone ends a chain.
    std::uint32_t firstChild = kNone;
    std::uint32_t nextSibling = kNone;
};

/// The elements of a well-formed XML text in document order, children linked. Comments,
/// processing instructions and CDATA sections are stepped over; a document type declaration
/// is refused (Word never writes one).
class ElementTree {
public:
    // Scans once from "<" to "<" and skips the text between. A start tag appends an element and
    // links it to its parent or previous sibling, and an end tag fills in the ranges of the
    // innermost open one. Only the structure is checked, such as pairing, one root and depth;
    // attribute syntax and entities are not looked at.
    ElementTree(Bytes xml, const std::u16string& name) : xml_(xml) {
        auto damaged = [&](const char16_t* why) {
            Fail(u"Word 文档“" + name + u"”的正文部件无法处理：" + why + u"。");
        };
        // Two stacks that are pushed and popped together: the elements still open, and for each of
        // them the last child seen so far. Keeping that child makes linking the next sibling one
        // step instead of a walk along the chain.
        std::vector<std::uint32_t> open;
        std::vector<std::uint32_t> lastChild;
        std::size_t i = 0;
        const std::size_t n = xml.size();
        while (true) {
            const std::size_t lt = xml.find('<', i);
            if (lt == Bytes::npos) break;
            if (lt + 1 >= n) damaged(u"XML 不完整");
            const char c = xml[lt + 1];
            if (c == '?') {
                i = Past(lt, "?>", damaged);
            } else if (c == '!') {
                if (xml.substr(lt, 4) == "<!--") {
                    // The search starts behind the four characters of the opening, so that "<!-->"
                    // does not count as a comment that is already closed.
                    i = Past(lt + 4, "-->", damaged);
                } else if (xml.substr(lt, 9) == "<![CDATA[") {
                    i = Past(lt + 9, "]]>", damaged);
                } else {
                    damaged(u"含有文档类型声明");
                }
            } else if (c == '/') {
                const std::size_t gt = xml.find('>', lt);
                if (gt == Bytes::npos || open.empty()) damaged(u"XML 不完整");
                Bytes closing = xml.substr(lt + 2, gt - lt - 2);
                while (!closing.empty() && IsSpace(closing.back())) closing.remove_suffix(1);
                Element& e = elements_[open.back()];
                // An end tag must name the innermost open element. Without this check a crossed
                // pair would give byte ranges that cut through other elements.
                if (closing != e.name) damaged(u"XML 的标记不配对");
                e.tailBegin = lt;
                e.end = gt + 1;
                open.pop_back();
                lastChild.pop_back();
                i = gt + 1;
            } else {
                std::size_t p = lt + 1;
                while (p < n && !IsSpace(xml[p]) && xml[p] != '>' && xml[p] != '/') ++p;
                Element e;
                e.name = xml.substr(lt + 1, p - lt - 1);
                if (e.name.empty()) damaged(u"XML 不完整");
                // The start tag ends at the first ">" outside a quoted attribute value.
                char quote = 0;
                // In <a t="x>y"> the first ">" is part of the value and is passed over because
                // `quote` still holds the opening quote character. A quote of the other kind
                // inside a value does not end it either.
                for (; p < n; ++p) {
                    if (quote != 0) {
                        if (xml[p] == quote) quote = 0;
                    } else if (xml[p] == '"' || xml[p] == '\'') {
                        quote = xml[p];
                    } else if (xml[p] == '>') {
                        break;
                    }
                }
                if (p >= n) damaged(u"XML 不完整");
                e.begin = lt;
                e.headEnd = p + 1;
                // Looks at the character just before ">", so "<w:p/>" is empty while <a b="x/"> is
                // not, since a quote stands there. An empty element gets its end here and is never
                // pushed, as no end tag will come for it.
                const bool empty = xml[p - 1] == '/';
                if (empty) {
                    e.tailBegin = e.headEnd;
                    e.end = e.headEnd;
                }
                const auto index = static_cast<std::uint32_t>(elements_.size());
                elements_.push_back(e);
                if (!open.empty()) {
                    if (lastChild.back() == kNone) {
                        elements_[open.back()].firstChild = index;
                    } else {
                        elements_[lastChild.back()].nextSibling = index;
                    }
                    lastChild.back() = index;
                } else if (root_ == kNone) {
                    root_ = index;
                } else {
                    damaged(u"XML 有多个根元素");
                }
                if (!empty) {
                    // Nested deeper than the reader reads is refused.
                    if (open.size() >= kMaxDocxNesting) damaged(u"嵌套过深");
                    open.push_back(index);
                    lastChild.push_back(kNone);
                }
                i = p + 1;
            }
        }
        // An element still open here never got its tailBegin and end, so a text that breaks off is
        // refused rather than edited with ranges of zero.
        if (!open.empty() || root_ == kNone) damaged(u"XML 不完整");
    }

    const Element& operator[](std::uint32_t index) const { return elements_[index]; }
    std::uint32_t Root() const { return root_; }
    Bytes Xml() const { return xml_; }

    /// The value of attribute `name` in the start tag of `e` (its raw text), or null.
    std::optional<Bytes> Attribute(const Element& e, Bytes name) const {
        // Starts behind "<" and the element's name: for <w:numId w:val="0"/> that is position 8,
        // and "w:val" gives 0 without its quotes. Entities in the value are left undecoded. At the
        // closing "/" or ">" no "=" follows, which ends the search with null.
        const Bytes head = xml_.substr(e.begin, e.headEnd - e.begin);
        std::size_t p = 1 + e.name.size();
        while (p < head.size()) {
            while (p < head.size() && IsSpace(head[p])) ++p;
            const std::size_t nameStart = p;
            while (p < head.size() && head[p] != '=' && !IsSpace(head[p]) && head[p] != '>' &&
                   head[p] != '/') {
                ++p;
            }
            const Bytes attr = head.substr(nameStart, p - nameStart);
            while (p < head.size() && IsSpace(head[p])) ++p;
            if (p >= head.size() || head[p] != '=') return std::nullopt;
            ++p;
            while (p < head.size() && IsSpace(head[p])) ++p;
            if (p >= head.size() || (head[p] != '"' && head[p] != '\'')) return std::nullopt;
            const char quote = head[p++];
            const std::size_t valueStart = p;
            while (p < head.size() && head[p] != quote) ++p;
            if (attr == name) return head.substr(valueStart, p - valueStart);
            ++p;
        }
        return std::nullopt;
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    template <typename Damaged>
    std::size_t Past(std::size_t from, Bytes end, Damaged&& damaged) const {
        // `damaged` throws through Fail, so `at` is a real position when the sum is formed.
        const std::size_t at = xml_.find(end, from);
        if (at == Bytes::npos) damaged(u"XML 不完整");
        return at + end.size();
    }

    Bytes xml_;
    std::vector<Element> elements_;
    std::uint32_t root_ = kNone;
};

// ---------------------------------------------------------------------------------------------
// The plan: which byte ranges of the document go or change

struct Edit {
    // Replaces the bytes [begin, end) of the XML by `text`. An empty text makes it a removal, and
    // begin equal to end makes it an insertion. Offsets refer to the original XML, so edits must
    // be applied in ascending order while copying and not one after another on a changed string.
    std::size_t begin = 0;
    std::size_t end = 0;  ///< == begin for an insertion
    std::string text;
};

// Plans the edits for one document in two walks: Number gives paragraphs their numbers and counts
// what goes in each container, then Blocks decides from those counts. Both walks must enter the
// same containers, or a paragraph would be looked up that was never numbered. An object serves for
// one Plan call, because the counter runs on and the edits are moved out. The tree and the name
// are held by reference and must outlive it.
class Cleaner {
public:
    Cleaner(const ElementTree& tree, const DocxCleaning& cleaning, const std::u16string& name)
        : tree_(tree), name_(name), removed_(cleaning.removed.begin(), cleaning.removed.end()) {
        const Element& root = tree_[tree_.Root()];
        // The prefix the root binds to the word processing namespace, as the reader finds it.
        prefix_ = "w";
        // Stops at the first of the two namespaces that the root binds. When it binds neither, the
        // prefix stays "w". A default namespace (xmlns="…") gives an empty prefix, which Is
        // handles separately.
        for (const Bytes uri : {kWordNs, kWordStrictNs}) {
            if (FindPrefix(root, uri)) break;
        }
        // Keyed by paragraph, so a later change for the same paragraph replaces an earlier one.
        for (const DocxNumberChange& change : cleaning.renumbered) numbers_[change.paragraph] = change;
    }

    /// The edits, in order and not overlapping.
    std::vector<Edit> Plan() {
        const std::uint32_t body = Child(tree_.Root(), "body");
        if (body == kNone) Fail(u"Word 文档“" + name_ + u"”中没有正文。");
        // Has to run before Blocks: whether a table or wrapper goes as a whole is known only once
        // the paragraphs in it are counted. Afterwards paragraph_ holds the number of the last
        // paragraph, which the next check compares with the highest one to remove.
        Number(body);
        // Paragraphs the document does not have: it is not the one the paper was read from,
        // or it was read another way.
        if (!removed_.empty() && *std::max_element(removed_.begin(), removed_.end()) > paragraph_) {
            Fail(u"Word 文档“" + name_ + u"”的段落与读入时不同，没有写出。");
        }
        Blocks(body);
        std::sort(edits_.begin(), edits_.end(),
                  [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
        // Edits may touch but not overlap: removals of [100, 200) and [200, 300) pass, while one
        // beginning at 150 after the first is refused. CleanDocx subtracts the previous end from
        // the next begin, which would wrap around on an overlap.
        for (std::size_t i = 1; i < edits_.size(); ++i) {
            if (edits_[i].begin < edits_[i - 1].end) {
                Fail(u"Word 文档“" + name_ + u"”的段落结构无法处理，没有写出。");
            }
        }
        return std::move(edits_);
    }

    std::size_t Renumbered() const { return renumberedCount_; }

private:
    bool FindPrefix(const Element& root, Bytes uri) {
        const Bytes head = tree_.Xml().substr(root.begin, root.headEnd - root.begin);
        // Goes through each "xmlns" in the start tag and compares the quoted value after it with
        // `uri`. From xmlns:w="…" the prefix is "w", and from a plain xmlns="…" it is empty.
        // prefix_ is changed only on a match.
        for (std::size_t at = head.find("xmlns"); at != Bytes::npos; at = head.find("xmlns", at + 5)) {
            std::size_t p = at + 5;
            std::string prefix;
            if (p < head.size() && head[p] == ':') {
                const std::size_t start = ++p;
                while (p < head.size() && head[p] != '=' && head[p] != ' ') ++p;
                prefix = std::string(head.substr(start, p - start));
            }
            const std::size_t quote = head.find_first_of("\"'", p);
            if (quote == Bytes::npos) break;
            const std::size_t close = head.find(head[quote], quote + 1);
            if (close == Bytes::npos) break;
            if (head.substr(quote + 1, close - quote - 1) == uri) {
                prefix_ = prefix;
                return true;
            }
        }
        return false;
    }

    // Compares the whole local name after the prefix and its colon: with prefix "w", "w:p" is "p"
    // but "w:pPr" is not. With an empty prefix a name that has any colon belongs to another
    // namespace and is refused.
    bool Is(std::uint32_t e, Bytes local) const {
        Bytes name = tree_[e].name;
        if (!prefix_.empty()) {
            if (name.size() <= prefix_.size() || name.substr(0, prefix_.size()) != prefix_ ||
                name[prefix_.size()] != ':') {
                return false;
            }
            name.remove_prefix(prefix_.size() + 1);
        } else if (name.find(':') != Bytes::npos) {
            return false;
        }
        return name == local;
    }

    // Takes kNone and hands it on, so lookups can be chained, as in Child(Child(p, "pPr"),
    // "numPr"), without a test at each step. Only direct children are looked at.
    std::uint32_t Child(std::uint32_t e, Bytes local) const {
        if (e == kNone) return kNone;
        for (std::uint32_t c = tree_[e].firstChild; c != kNone; c = tree_[c].nextSibling) {
            if (Is(c, local)) return c;
        }
        return kNone;
    }

    // Compared by local name alone, because these elements belong to the markup compatibility
    // namespace and not to the word processing one, so Is would not match them. Paragraphs in a
    // fallback or a later choice are not walked and get no number.
    std::uint32_t FirstChoice(std::uint32_t alternate) const {
        for (std::uint32_t c = tree_[alternate].firstChild; c != kNone; c = tree_[c].nextSibling) {
            if (LocalName(tree_[c].name) == "Choice") return c;
        }
        return kNone;
    }

    /// Wrappers the reader reads through as blocks (their content is blocks too).
    bool IsBlockWrapper(std::uint32_t e) const {
        // Inserted and moved-in content counts as present. Elements such as "del" and "moveFrom"
        // are not in the list, so paragraphs inside them take no number.
        return Is(e, "customXml") || Is(e, "ins") || Is(e, "moveTo") || Is(e, "smartTag");
    }

    /// The block content the reader reads of `e`: sdt → its sdtContent, AlternateContent → its
    /// first choice, a wrapper → itself.
    std::uint32_t BlockContent(std::uint32_t e) const {
        if (Is(e, "sdt")) return Child(e, "sdtContent");
        if (LocalName(tree_[e].name) == "AlternateContent") return FirstChoice(e);
        if (IsBlockWrapper(e)) return e;
        return kNone;
    }

    // Numbering: the same walk as the reader's, counting paragraphs; for every element on the
    // walk, how many of its paragraphs there are and how many go (a paragraph that ends a
    // section never goes whole).

    struct Count {
        std::size_t paragraphs = 0;
        std::size_t going = 0;
        // The test for more than zero keeps containers without a paragraph: an empty content
        // control has 0 of 0 going and would otherwise be removed.
        bool AllGo() const { return paragraphs > 0 && going == paragraphs; }
    };

    // Counts depth first in document order, continuing one counter through tables and wrappers.
    // After paragraph 3, a table of two rows with two one-paragraph cells each takes 4 to 7. With
    // 4 and 5 to be removed, the first row counts 2 of 2 and goes whole, while the table counts 2
    // of 4 and is only edited inside.
    Count Number(std::uint32_t parent) {
        Count total;
        if (parent == kNone) return total;
        for (std::uint32_t c = tree_[parent].firstChild; c != kNone; c = tree_[c].nextSibling) {
            Count count;
            if (Is(c, "p")) {
                ++paragraph_;
                paragraphOf_[c] = paragraph_;
                count.paragraphs = 1;
                // A paragraph that ends a section is counted but never as going. This alone keeps
                // every row, table and wrapper around it from being removed whole, which would
                // take the section's properties with it.
                if (removed_.count(paragraph_) != 0 && !EndsSection(c)) count.going = 1;
            } else if (Is(c, "tbl")) {
                for (const std::uint32_t row : Wrapped(c, "tr")) {
                    Count rowCount;
                    for (const std::uint32_t cell : Wrapped(row, "tc")) Add(rowCount, Number(cell));
                    // Rows get a count of their own because Table removes them one at a time.
                    // Cells get none: a cell is never removed by itself, as its row would then
                    // have too few.
                    counts_[row] = rowCount;
                    Add(count, rowCount);
                }
            } else if (const std::uint32_t content = BlockContent(c); content != kNone) {
                // The paragraphs are counted in the content but recorded for the outer element, so
                // that a content control whose paragraphs all go is removed together with its own
                // properties.
                count = Number(content);
            } else {
                continue;
            }
            counts_[c] = count;
            Add(total, count);
        }
        return total;
    }

    static void Add(Count& to, const Count& from) {
        to.paragraphs += from.paragraphs;
        to.going += from.going;
    }

    /// Children named `local`, also those wrapped in content controls or custom XML.
    std::vector<std::uint32_t> Wrapped(std::uint32_t parent, Bytes local) const {
        std::vector<std::uint32_t> found;
        Collect(parent, local, found);
        return found;
    }

    void Collect(std::uint32_t parent, Bytes local, std::vector<std::uint32_t>& found) const {
        if (parent == kNone) return;
        // Finds in document order and does not descend into a match, so the rows of a nested table
        // are not mixed with those of the outer one. Number and Table both come through here and
        // therefore see the same rows and cells.
        for (std::uint32_t c = tree_[parent].firstChild; c != kNone; c = tree_[c].nextSibling) {
            if (Is(c, local)) {
                found.push_back(c);
            } else if (Is(c, "sdt")) {
                Collect(Child(c, "sdtContent"), local, found);
            } else if (Is(c, "customXml")) {
                Collect(c, local, found);
            }
        }
    }

    bool EndsSection(std::uint32_t p) const { return Child(Child(p, "pPr"), "sectPr") != kNone; }

    Count CountOf(std::uint32_t e) const {
        const auto it = counts_.find(e);
        // An element without a record gives 0 of 0, for which AllGo is false, so it is never
        // removed as a whole.
        return it == counts_.end() ? Count{} : it->second;
    }

    void Remove(std::uint32_t e) {
        edits_.push_back({tree_[e].begin, tree_[e].end, {}});
        // Remembered for KeepCellParagraph, which must tell the blocks that stay from those an
        // edit takes away, since the tree itself is never changed.
        gone_.insert(e);
    }

    // Planning: what goes of the blocks in `parent`.

    void Blocks(std::uint32_t parent) {
        if (parent == kNone) return;
        // A container is either removed whole or entered, never both, so no edit falls inside a
        // range that is already going. Elements that are neither paragraph, table nor known
        // wrapper, such as the body's own section properties, stay as they are.
        for (std::uint32_t c = tree_[parent].firstChild; c != kNone; c = tree_[c].nextSibling) {
            if (Is(c, "p")) {
                Paragraph(c);
            } else if (Is(c, "tbl")) {
                if (CountOf(c).AllGo()) {
                    Remove(c);
                } else {
                    Table(c);
                }
            } else if (const std::uint32_t content = BlockContent(c); content != kNone) {
                if (CountOf(c).AllGo()) {
                    Remove(c);
                } else {
                    Blocks(content);
                }
            }
        }
    }

    void Paragraph(std::uint32_t p) {
        const std::size_t number = paragraphOf_[p];
        // Removal wins over renumbering: a change of number is looked up only for a paragraph that
        // stays.
        if (removed_.count(number) == 0) {
            const auto change = numbers_.find(number);
            if (change != numbers_.end()) Renumber(p, change->second);
            return;
        }
        if (!EndsSection(p)) {
            Remove(p);
            return;
        }
        // The section's properties stay in an empty paragraph: its content and its list
        // numbering go (an empty numbered paragraph would still show, and count, a number).
        const Element& e = tree_[p];
        const std::uint32_t pPr = Child(p, "pPr");
        const Bytes xml = tree_.Xml();
        // Offsets in the copy count from the start of pPr. With pPr at 1000 and numPr at 1020 to
        // 1060, the erase takes 40 bytes from position 20. EndsSection has already shown that pPr
        // exists.
        std::string kept(xml.substr(tree_[pPr].begin, tree_[pPr].end - tree_[pPr].begin));
        if (const std::uint32_t numPr = Child(pPr, "numPr"); numPr != kNone) {
            kept.erase(tree_[numPr].begin - tree_[pPr].begin, tree_[numPr].end - tree_[numPr].begin);
        }
        // Replaces only what stands between the paragraph's own tags, so its start tag with its
        // attributes and its end tag stay.
        edits_.push_back({e.headEnd, e.tailBegin, std::move(kept)});
    }

    void Table(std::uint32_t table) {
        for (const std::uint32_t row : Wrapped(table, "tr")) {
            if (CountOf(row).AllGo()) {
                Remove(row);
                continue;
            }
            for (const std::uint32_t cell : Wrapped(row, "tc")) {
                // The number of edits tells whether this cell was touched. An untouched cell is
                // not checked, so its bytes stay exactly as they were.
                const std::size_t before = edits_.size();
                Blocks(cell);
                if (edits_.size() != before) KeepCellParagraph(cell);
            }
        }
    }

    /// A cell must end with a paragraph: where the one it ended with went, an empty one
    /// closes it.
    void KeepCellParagraph(std::uint32_t cell) {
        // Takes the last block that is still there. When that is a table or a wrapper, or when
        // nothing is left, the cell needs a closing paragraph. Cell properties are no block and do
        // not count.
        std::uint32_t last = kNone;
        for (std::uint32_t c = tree_[cell].firstChild; c != kNone; c = tree_[c].nextSibling) {
            if ((Is(c, "p") || Is(c, "tbl") || BlockContent(c) != kNone) && gone_.count(c) == 0) last = c;
        }
        if (last != kNone && Is(last, "p")) return;
        // An insertion of zero length just before the cell's end tag, behind any removal of the
        // cell's last block. The element takes the document's own prefix, for example <w:p/>.
        edits_.push_back({tree_[cell].tailBegin, tree_[cell].tailBegin,
                          "<" + std::string(prefix_.empty() ? "" : prefix_ + ":") + "p/>"});
    }

    // Typed numbers

    /// One w:t's text in the paragraph: where it stands in the XML.
    struct TextPiece {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    void TextPieces(std::uint32_t parent, std::vector<TextPiece>& pieces, std::size_t& chars) const {
        // Collects texts in reading order and stops entering further children once 64 bytes of XML
        // text are reached, as a typed number stands at the very start. `chars` is shared with the
        // nested calls so that the limit holds for the paragraph and not for each wrapper. A run
        // is always read to its end.
        for (std::uint32_t c = tree_[parent].firstChild; c != kNone && chars < 64;
             c = tree_[c].nextSibling) {
            if (Is(c, "r")) {
                for (std::uint32_t t = tree_[c].firstChild; t != kNone; t = tree_[t].nextSibling) {
                    if (!Is(t, "t")) continue;
                    pieces.push_back({tree_[t].headEnd, tree_[t].tailBegin});
                    chars += tree_[t].tailBegin - tree_[t].headEnd;
                }
            } else if (Is(c, "hyperlink") || Is(c, "smartTag") || Is(c, "ins") || Is(c, "moveTo") ||
                       Is(c, "customXml") || Is(c, "fldSimple") || Is(c, "sdtContent") ||
                       Is(c, "dir") || Is(c, "bdo")) {
                TextPieces(c, pieces, chars);
            } else if (Is(c, "sdt")) {
                if (const std::uint32_t content = Child(c, "sdtContent"); content != kNone) {
                    TextPieces(content, pieces, chars);
                }
            }
        }
    }

    void Renumber(std::uint32_t p, const DocxNumberChange& change) {
        // Word's own list numbering renumbers by itself.
        if (const std::uint32_t numPr = Child(Child(p, "pPr"), "numPr"); numPr != kNone) {
            const std::uint32_t numId = Child(numPr, "numId");
            const std::optional<Bytes> id =
                numId == kNone ? std::nullopt
                               : tree_.Attribute(tree_[numId], prefix_.empty() ? "val" : prefix_ + ":val");
            // In Word a numId of 0 switches list numbering off, so only then can the number be
            // typed text. With any other id, or numPr without one, the paragraph is left alone and
            // not counted as renumbered.
            if (!id || *id != "0") return;
        }
        std::vector<TextPiece> pieces;
        std::size_t chars = 0;
        TextPieces(p, pieces, chars);
        // The text's first characters, with where each byte stands in the XML.
        std::string text;
        // Runs parallel to `text`: at[k] is the XML offset of text[k]. Both grow together in the
        // loop below, so a number found in the joined text can be traced back to the runs it came
        // from.
        std::vector<std::size_t> at;
        const Bytes xml = tree_.Xml();
        for (const TextPiece& piece : pieces) {
            for (std::size_t i = piece.begin; i < piece.end && text.size() < 256; ++i) {
                text += xml[i];
                at.push_back(i);
            }
        }
        const std::optional<std::pair<std::size_t, std::size_t>> digits = TypedNumber(text, change.from);
        // The paragraph does not begin with the expected number in a form that TypedNumber knows.
        // It keeps its text, and the count of renumbered paragraphs does not rise.
        if (!digits) return;
        const auto [first, last] = *digits;
        const std::string written = WriteLike(text.substr(first, last - first), change.to);
        // The new digits take the place of the first run's digits; the other runs lose theirs.
        std::size_t i = first;
        bool firstPiece = true;
        while (i < last) {
            // Extends the piece while the bytes are neighbours in the XML, since a gap means
            // markup between two runs. For "12" with "1" at 500 and "2" at 560, changed to 11, the
            // edits are [500, 501) to "11" and [560, 561) to nothing, and the tags between them
            // survive.
            std::size_t j = i + 1;
            while (j < last && at[j] == at[j - 1] + 1) ++j;
            edits_.push_back({at[i], at[j - 1] + 1, firstPiece ? written : std::string()});
            firstPiece = false;
            i = j;
        }
        ++renumberedCount_;
    }

    /// The kind of digits a number is written in: 0 ASCII, 1 full-width, 2 circled.
    static int DigitKind(Bytes s, std::size_t i, unsigned& value, std::size_t& size) {
        // Reads bytes as unsigned, because a plain char may be signed and would then never equal
        // values like 0xEF. When no digit stands at `i`, -1 is returned and `value` and `size`
        // keep what they held.
        const auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        if (i < s.size() && u(i) >= '0' && u(i) <= '9') {
            value = u(i) - '0';
            size = 1;
            return 0;
        }
        // U+FF10..U+FF19: EF BC 90..99
        if (i + 2 < s.size() && u(i) == 0xEF && u(i + 1) == 0xBC && u(i + 2) >= 0x90 && u(i + 2) <= 0x99) {
            value = u(i + 2) - 0x90;
            size = 3;
            return 1;
        }
        // U+2460..U+2473 (① to ⑳): E2 91 A0..B3
        if (i + 2 < s.size() && u(i) == 0xE2 && u(i + 1) == 0x91 && u(i + 2) >= 0xA0 && u(i + 2) <= 0xB3) {
            // The circled digits start at 1 and not at 0: ③ is E2 91 A2, so 0xA2 - 0xA0 + 1 gives
            // 3.
            value = u(i + 2) - 0xA0 + 1;
            size = 3;
            return 2;
        }
        return -1;
    }

    /// Where the typed number `number` stands at the start of `text` (UTF-8 of the runs, as
    /// XML): [first, last) of its digits, or null.
    static std::optional<std::pair<std::size_t, std::size_t>> TypedNumber(Bytes text, std::size_t number) {
        std::size_t i = 0;
        auto skipBlanks = [&] {
            // `i` moves only over bytes that were matched, so it never passes the end of the text
            // and the substr calls cannot throw.
            while (true) {
                if (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
                    ++i;
                } else if (text.substr(i, 3) == "\xE3\x80\x80") {  // U+3000
                    i += 3;
                } else if (text.substr(i, 2) == "\xC2\xA0") {
                    i += 2;
                } else {
                    return;
                }
            }
        };
        skipBlanks();
        // Tags before the number: 【单选】【极易】
        while (text.substr(i, 3) == "\xE3\x80\x90") {
            const std::size_t close = text.find("\xE3\x80\x91", i);
            // A tag not closed within the collected text leaves unknown where the number would
            // begin, so nothing is changed.
            if (close == Bytes::npos) return std::nullopt;
            i = close + 3;
            skipBlanks();
        }
        // Set when 第 opens the number. Such a number is accepted only with 题 right behind it, so
        // "第3题" counts and "第3章" does not.
        bool chapter = false;
        if (text.substr(i, 1) == "(") {
            i += 1;
        } else if (text.substr(i, 3) == "\xEF\xBC\x88") {  // （
            i += 3;
        } else if (text.substr(i, 3) == "\xE7\xAC\xAC") {  // 第
            i += 3;
            chapter = true;
        }
        const std::size_t first = i;
        unsigned value = 0;
        std::size_t size = 0;
        const int kind = DigitKind(text, i, value, size);
        if (kind < 0) return std::nullopt;
        std::size_t total = 0;
        if (kind == 2) {
            total = value;
            i += size;
        } else {
            while (true) {
                unsigned digit = 0;
                // All digits must be of the kind the first one has. In "1２" the number ends after
                // the "1", and since a full-width digit is none of the accepted endings, the whole
                // is refused.
                if (DigitKind(text, i, digit, size) != kind) break;
                total = total * 10 + digit;
                // Stops long before the sum could overflow, however many digits the text begins
                // with.
                if (total > 1000000) return std::nullopt;
                i += size;
            }
        }
        // The number must be the one the paper was read with. Otherwise another figure at the
        // start of the paragraph would be overwritten.
        if (total != number) return std::nullopt;
        const Bytes after = text.substr(i);
        if (chapter) return after.substr(0, 3) == "\xE9\xA2\x98" ? std::optional(std::pair(first, i)) : std::nullopt;
        if (kind == 2) return std::pair(first, i);
        // "1.5 倍" is no number: a dot followed by a digit.
        if (after.substr(0, 1) == "." && after.size() > 1 && after[1] >= '0' && after[1] <= '9') {
            return std::nullopt;
        }
        // An ASCII or full-width number counts only with one of these directly behind it: "3、" and
        // "3." do, "3个" does not, and neither does a number with which the collected text ends.
        static const Bytes kEnds[] = {".", "\xEF\xBC\x8E", "\xE3\x80\x81", ")", "\xEF\xBC\x89", " ",
                                      "\t", "\xE3\x80\x80", ":", "\xEF\xBC\x9A"};
        for (const Bytes end : kEnds) {
            if (after.substr(0, end.size()) == end) return std::pair(first, i);
        }
        return std::nullopt;
    }

    /// `number` in the digits `like` is written in.
    static std::string WriteLike(Bytes like, std::size_t number) {
        unsigned value = 0;
        std::size_t size = 0;
        const int kind = DigitKind(like, 0, value, size);
        // Circled digits are written for 1 to 20 only. Any other number falls through to the loop
        // below and comes out in ASCII digits, because kind 2 is not 1. Changing ③ to 2 gives E2
        // 91 A1, which is ②.
        if (kind == 2 && number >= 1 && number <= 20) {
            return std::string("\xE2\x91") + static_cast<char>(0xA0 + number - 1);
        }
        std::string out;
        for (const char c : std::to_string(number)) {
            // One ASCII digit becomes three bytes: "7" is written as EF BC 97.
            if (kind == 1) {
                out += "\xEF\xBC";
                out += static_cast<char>(0x90 + (c - '0'));
            } else {
                out += c;
            }
        }
        return out;
    }

    const ElementTree& tree_;
    const std::u16string& name_;
    std::string prefix_;
    std::unordered_set<std::size_t> removed_;
    std::map<std::size_t, DocxNumberChange> numbers_;
    std::size_t paragraph_ = 0;
    std::unordered_map<std::uint32_t, std::size_t> paragraphOf_;
    std::unordered_map<std::uint32_t, Count> counts_;
    std::unordered_set<std::uint32_t> gone_;
    std::vector<Edit> edits_;
    std::size_t renumberedCount_ = 0;
};

/// The main document's part: the one the package's relationships name, else
/// word/document.xml.
std::string MainPart(const xlsx::Package& package) {
    // The fallback for every early way out: no relationships part, one that does not parse, no
    // fitting entry, or an entry whose target is not in the package.
    std::string main = "word/document.xml";
    const std::optional<std::string> rels = package.ReadPart("_rels/.rels", true);
    if (!rels) return main;
    pugi::xml_document doc;
    if (!doc.load_buffer(rels->data(), rels->size())) return main;
    for (const pugi::xml_node& rel : doc.document_element().children()) {
        const std::string_view type = rel.attribute("Type").value();
        // Only the ending is compared, so the transitional and the strict form of the relationship
        // type both match. The first internal match decides, even when its target is not found.
        if (!type.ends_with("/officeDocument")) continue;
        if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
        std::string_view target = rel.attribute("Target").value();
        while (target.starts_with("/")) target.remove_prefix(1);
        if (target.starts_with("./")) target.remove_prefix(2);
        if (!target.empty() && package.FindPart(target)) main = std::string(target);
        break;
    }
    return main;
}

}  // namespace

// Either returns the bytes of the new package or leaves `bytes` empty and sets `problem`. Only
// CleanProblem and AutomationError are turned into text here; other exceptions pass on to the
// caller.
DocxCleaned CleanDocx(const std::vector<char>& bytes, const DocxCleaning& cleaning,
                      const std::u16string& name) {
    DocxCleaned result;
    try {
        const std::unique_ptr<xlsx::Package> package =
            xlsx::Package::OpenBytes(bytes, Utf16ToUtf8(name));
        const std::string main = MainPart(*package);
        const std::optional<std::uint64_t> index = package->FindPart(main);
        const std::optional<std::string> xml = package->ReadPart(main, true);
        if (!index || !xml) {
            Fail(u"文件“" + name + u"”不是 Word 文档（.docx）：压缩包中没有 " + Utf8ToUtf16(main) + u"。");
        }
        // The scan and the digit search work on UTF-8 bytes. These two byte order marks announce
        // UTF-16, where every ASCII character would take two bytes.
        if (xml->starts_with("\xFF\xFE") || xml->starts_with("\xFE\xFF")) {
            Fail(u"Word 文档“" + name + u"”的正文不是 UTF-8 编码，不能写出去重后的文档。");
        }
        // The tree holds views into *xml and the cleaner refers to the tree, so the order of these
        // locals matters. The edits own their text.
        const ElementTree tree(*xml, name);
        Cleaner cleaner(tree, cleaning, name);
        const std::vector<Edit> edits = cleaner.Plan();
        std::string document;
        document.reserve(xml->size());
        std::size_t at = 0;
        for (const Edit& edit : edits) {
            // Copies the stretch between the previous edit and this one. With edits [10, 20) to ""
            // and [30, 32) to "9", the result is bytes 0 to 9, then 20 to 29, then "9", then the
            // rest from 32.
            document.append(*xml, at, edit.begin - at);
            document += edit.text;
            at = edit.end;
        }
        document.append(*xml, at, std::string::npos);
        // Nothing to change: the document keeps its packed bytes too.
        result.bytes = edits.empty() ? package->Write({}) : package->Write({{*index, std::move(document)}});
        result.renumbered = cleaner.Renumbered();
    } catch (const CleanProblem& problem) {
        result.bytes.reset();
        result.problem = problem.text;
    } catch (const AutomationError& error) {
        result.bytes.reset();
        result.problem = u"不能写出 Word 文档“" + name + u"”：" + Utf8ToUtf16(error.what());
    }
    return result;
}

std::vector<bool> DroppedQuestionsOfBank(std::u16string_view bankText,
                                         const std::vector<LineRange>& droppedLines,
                                         std::size_t questionCount) {
    std::vector<bool> dropped(questionCount, false);
    std::size_t line = 0;
    std::size_t question = 0;
    bool atStart = true;  // the next non-blank line starts a question
    std::size_t range = 0;
    std::size_t pos = 0;
    while (pos <= bankText.size() && question < questionCount) {
        std::size_t end = pos;
        while (end < bankText.size() && bankText[end] != u'\r' && bankText[end] != u'\n') ++end;
        // Only a line without any character separates questions; one that holds spaces still
        // belongs to the question.
        const bool blank = end == pos;
        if (blank) {
            atStart = true;
        } else if (atStart) {
            while (range < droppedLines.size() && droppedLines[range].end <= line) ++range;
            // The loop above has passed all ranges that end at or before this line (`end` is
            // exclusive), so one comparison with the first remaining range is enough. The
            // question's first line alone decides.
            dropped[question] = range < droppedLines.size() && droppedLines[range].first <= line;
            ++question;
            atStart = false;
        }
        if (end >= bankText.size()) break;
        // CR LF is one line break, and a lone CR or LF is one too. Counting CR LF as two would put
        // an empty line after every line and shift the line numbers against the ranges.
        pos = end + (bankText[end] == u'\r' && end + 1 < bankText.size() && bankText[end + 1] == u'\n' ? 2 : 1);
        ++line;
    }
    return dropped;
}

namespace {

/// The last paragraph of question `i`: its own last line where the reader says it, else the
/// one before the next question's first.
std::size_t LastParagraphOf(const PaperImport& paper, std::size_t i) {
    const PaperQuestion& q = paper.questions[i];
    if (q.lastLine != 0) return std::max(q.lastLine, q.line);
    std::size_t last = q.line;
    // Skips questions that begin in the same paragraph: for a question at 5 with the next ones at
    // 5 and 9, the last paragraph is 8. When no later question begins further on, only the first
    // paragraph is taken.
    for (std::size_t next = i + 1; next < paper.questions.size(); ++next) {
        if (paper.questions[next].line > q.line) {
            last = paper.questions[next].line - 1;
            break;
        }
    }
    return std::max(last, q.line);
}

}  // namespace

DocxCleaning CleaningOfPaper(const PaperImport& paper, const std::vector<bool>& dropped,
                             bool renumber) {
    DocxCleaning cleaning;
    // How many dropped and how many kept questions take each paragraph.
    std::vector<std::uint32_t> going, staying;
    auto take = [](std::vector<std::uint32_t>& count, std::size_t first, std::size_t last) {
        // The closing entry stands at last + 1, so the vector needs last + 2 places.
        if (count.size() < last + 2) count.resize(last + 2, 0);
        ++count[first];
        // Marks only where a range begins and ends, and the running sums below restore the counts.
        // The entry may wrap below zero; being unsigned, the sums wrap back to the right value.
        --count[last + 1];
    };
    for (std::size_t i = 0; i < paper.questions.size(); ++i) {
        const PaperQuestion& q = paper.questions[i];
        if (q.line == 0) continue;
        take(i < dropped.size() && dropped[i] ? going : staying, q.line, LastParagraphOf(paper, i));
    }
    std::uint32_t inGoing = 0, inStaying = 0;
    // For a dropped question on paragraphs 3 to 5 and a kept one on 5 to 7, inGoing is 1 from 3 to
    // 5 and inStaying is 1 from 5 on, so 3 and 4 are removed. Past the end of `staying` its sum is
    // already back at 0, as each range closes inside the vector.
    for (std::size_t p = 1; p < going.size(); ++p) {
        inGoing += going[p];
        if (p < staying.size()) inStaying += staying[p];
        // A paragraph a kept question also takes stays.
        if (inGoing != 0 && inStaying == 0) cleaning.removed.push_back(p);
    }
    if (!renumber) return cleaning;
    std::size_t before = 0;  // the paper's number of the question before
    std::size_t next = 0;    // the number the next kept question of the run gets
    for (std::size_t i = 0; i < paper.questions.size(); ++i) {
        const PaperQuestion& q = paper.questions[i];
        if (q.number == 0) continue;
        // A number that does not rise starts a new run, as in a paper that counts each section
        // from 1, and the run keeps its own first number. This comes before the test for dropped
        // questions, so a run whose first question goes still starts there: of 1, 2, 3 without the
        // 1, the others become 1 and 2.
        if (q.number <= before || before == 0) next = q.number;
        before = q.number;
        if (i < dropped.size() && dropped[i]) continue;
        if (q.number != next && q.line != 0) cleaning.renumbered.push_back({q.line, q.number, next});
        // Counts kept questions only. Of 1, 2, 3, 4 without the 2, the 3 becomes 2 and the 4
        // becomes 3. A kept question without a paragraph uses up its number although no change is
        // recorded for it.
        ++next;
    }
    return cleaning;
}

// Works in memory up to the last step: read, clean, read back, compare, and only then replace the
// target. Every failure before that returns with `problem` set and the target untouched.
DocxPaperWrite WriteCleanedDocx(const std::filesystem::path& source, const std::filesystem::path& target,
                                const PaperImport& paper, const std::vector<bool>& dropped,
                                bool renumber) {
    DocxPaperWrite result;
    const std::u16string name = PathDisplayText(PathToUtf16(source));
    const std::u16string targetName = PathDisplayText(PathToUtf16(target));
    TextFileProblem why;
    const std::optional<std::string> read = ReadFileBytes(source, &why);
    if (!read) {
        result.problem = u"不能读取文件：" + name + u"（" + Utf8ToUtf16(why.reason) + u"）";
        return result;
    }
    const std::vector<char> bytes(read->begin(), read->end());
    const DocxCleaned cleaned = CleanDocx(bytes, CleaningOfPaper(paper, dropped, renumber), name);
    if (!cleaned.bytes) {
        result.problem = cleaned.problem;
        return result;
    }
    // The cleaned paper holds the kept questions, no more and no fewer: otherwise its
    // paragraphs were not the ones the paper was read with, and nothing is written.
    std::size_t kept = 0;
    // The conditional covers the whole right side, adding 0 for a dropped question and 1 for a
    // kept one. Questions beyond the end of `dropped` count as kept, as they do in
    // CleaningOfPaper.
    for (std::size_t i = 0; i < paper.questions.size(); ++i) kept += i < dropped.size() && dropped[i] ? 0 : 1;
    const DocxText text = ReadDocxText(*cleaned.bytes, targetName);
    const std::size_t found = text.lines ? ImportDocxLines(*text.lines).questions.size() : 0;
    if (!text.lines || found != kept) {
        result.problem = u"去重后的 Word 文档读回时有 " + Utf8ToUtf16(std::to_string(found)) +
                         u" 道题，而保留的是 " + Utf8ToUtf16(std::to_string(kept)) +
                         u" 道（“" + name + u"”在读入后改变了？），没有写出“" + targetName + u"”。";
        return result;
    }
    const std::string reason =
        ReplaceFileAtomically(target, {std::string_view(cleaned.bytes->data(), cleaned.bytes->size())});
    // An empty reason means the file was replaced. The number of renumbered questions is handed on
    // only after that, so a failed write does not report any.
    if (!reason.empty()) {
        result.problem = u"写文件失败！文件“" + targetName + u"”：" + Utf8ToUtf16(reason);
        return result;
    }
    result.renumbered = cleaned.renumbered;
    return result;
}

}  // namespace kalnor
