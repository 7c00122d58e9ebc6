/*
 * Checks JSON text strictly, then lets callers walk it level by level without building a tree.
 * CheckJson validates the UTF-8 first and then runs a JsonReader over the grammar, recording the
 * first fault with its line and column. JsonScanner reuses the same reader on text that has
 * passed: each call starts a fresh reader, seeks to the place stored in an item and reads that
 * value's direct children. Because its problem reports are discarded, the check has to come before
 * the scan. AppendJsonString is the writing side and produces strings this reader accepts, given
 * valid UTF-8.
 */
#include "decisions/Json.h"

#include <charconv>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "sources/Utf.h"

namespace kalnor {

namespace {

// Bounds the recursion of SkipValue, SkipObject and SkipArray, and with it the stack a document
// can use. Containers at depths 0 to 63 pass; the 65th level is refused.
constexpr int kMaxDepth = 64;

/// The offset of the first byte that does not belong to a well-formed UTF-8 sequence (no
/// overlong forms, surrogates or code points past U+10FFFF), or the size when there is none.
std::size_t FirstInvalidUtf8(std::string_view text) noexcept {
    std::size_t p = 0;
    while (p < text.size()) {
        const auto b = static_cast<unsigned char>(text[p]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
        if (b < 0x80) {
            ++p;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // Lead bytes C0 and C1 are left out, since they could start nothing but overlong
            // forms.
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            // E0 followed by less than A0 would be overlong, and ED followed by more than 9F would
            // encode a surrogate.
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would
            // pass U+10FFFF.
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return p;
        }
        // A sequence cut off by the end of the text is reported at its lead byte, and the reads
        // below stay in bounds.
        if (p + length > text.size()) return p;
        const auto second = static_cast<unsigned char>(text[p + 1]);
        if (second < low || second > high) return p;
        for (std::size_t i = 2; i < length; ++i) {
            if ((static_cast<unsigned char>(text[p + i]) & 0xC0) != 0x80) return p;
        }
        p += length;
    }
    return p;
}

/// Names already seen in one object: a short list while it is short, then a hash set, so that
/// an object with very many members is checked in linear time.
class NameSet {
public:
    /// Adds `name`; false when it was there already.
    bool Insert(std::string name) {
        // An empty `many_` means the short list is still in use; once names have moved over, it is
        // never empty again.
        if (many_.empty()) {
            for (const std::string& seen : few_) {
                if (seen == name) return false;
            }
            if (few_.size() < kFew) {
                few_.push_back(std::move(name));
                return true;
            }
            // The 17th distinct name moves the sixteen held so far into the hash set. It has been
            // compared with them already, so the insert below adds it.
            for (std::string& seen : few_) many_.insert(std::move(seen));
            few_.clear();
        }
        return many_.insert(std::move(name)).second;
    }

private:
    static constexpr std::size_t kFew = 16;
    std::vector<std::string> few_;
    std::unordered_set<std::string> many_;
};

/// A recursive-descent reader over the bytes of the document. Line breaks can stand only in
/// whitespace (a string holds no raw control character), so the line is counted there; the
/// column is counted on from the last place it was asked for, so that asking for it at every
/// value of a one-line document stays linear.
class JsonReader {
public:
    JsonReader(std::string_view text, JsonProblem& problem) : text_(text), problem_(problem) {}

    bool CheckDocument() {
        SkipWhitespace();
        if (!SkipValue(0)) return false;
        SkipWhitespace();
        if (pos_ < text_.size()) return Fail("文档在一个值之后还有多余的内容");
        return true;
    }

    /// Goes back to `place`, its column known, so that counting columns from there on does
    /// not start again at the line's start.
    void Seek(const JsonPlace& place) noexcept {
        // The line and column caches must be set along with the offset, or later places would be
        // computed from the position the reader was at before.
        pos_ = place.offset;
        line_ = place.line;
        lineStart_ = place.lineStart;
        columnLineStart_ = place.lineStart;
        columnAt_ = place.offset;
        column_ = place.column;
    }

    // The end of the text reads as '\0', which no grammar rule accepts, so callers can test for a
    // character without checking the end first.
    char Peek() const noexcept { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void Advance() noexcept { ++pos_; }

    void SkipWhitespace() noexcept {
        while (!AtEnd()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++pos_;
                ++line_;
                // A carriage return counts as an ordinary blank, so a CRLF pair advances the line
                // once.
                lineStart_ = pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else {
                break;
            }
        }
    }

    /// Reads the value here into `item`: a string's text, a number's value, a literal; an
    /// array or object is passed over.
    bool ReadItem(JsonItem& item) {
        item = JsonItem();
        item.line = line_;
        item.column = Column();
        // The place is taken before the value is read, so Seek can later return to its first
        // character.
        item.place = {pos_, line_, lineStart_, item.column};
        switch (Peek()) {
            case '{':
                item.kind = JsonItem::Kind::Object;
                return SkipValue(0);
            case '[':
                item.kind = JsonItem::Kind::Array;
                return SkipValue(0);
            case '"':
                item.kind = JsonItem::Kind::String;
                return ReadString(&item.text);
            case 't':
            case 'f':
                item.kind = JsonItem::Kind::Bool;
                return SkipValue(0);
            case 'n':
                item.kind = JsonItem::Kind::Null;
                return SkipValue(0);
            // Anything else is tried as a number, and ReadNumber refuses it if it is not one.
            default:
                item.kind = JsonItem::Kind::Number;
                return ReadNumber(&item.number);
        }
    }

    // Expects to stand on the opening quote and ends just past the closing one. A null `out`
    // checks the string without storing it. On failure `out` may hold the part read so far.
    bool ReadString(std::string* out) {
        ++pos_;  // the opening quote
        for (;;) {
            if (AtEnd()) return Fail("字符串没有结束的双引号");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return Fail("字符串中不能直接出现控制字符");
            if (c != '\\') {
                // A run of plain characters at once.
                std::size_t end = pos_ + 1;
                while (end < text_.size() && text_[end] != '"' && text_[end] != '\\' &&
                       static_cast<unsigned char>(text_[end]) >= 0x20) {
                    ++end;
                }
                // Multi-byte characters are copied as they stand, as their UTF-8 was validated
                // before the reader ran.
                if (out != nullptr) out->append(text_.substr(pos_, end - pos_));
                pos_ = end;
                continue;
            }
            ++pos_;
            const char e = Peek();
            ++pos_;
            char plain = 0;
            switch (e) {
                case '"':
                    plain = '"';
                    break;
                case '\\':
                    plain = '\\';
                    break;
                case '/':
                    plain = '/';
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u': {
                    std::uint32_t unit = 0;
                    if (!ReadHex4(unit)) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (text_.substr(pos_, 2) != "\\u") return Fail("代理对缺少后半");
                        pos_ += 2;
                        if (!ReadHex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return Fail("代理对的后半无效");
                        // Joins the two halves of a pair: D83D and DE00 give 0x10000 + (0x3D <<
                        // 10) + 0x200 = 0x1F600. Both halves have been range-checked, so the
                        // subtractions cannot wrap.
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        return Fail("代理对缺少前半");
                    }
                    if (out != nullptr) AppendUtf8(*out, static_cast<char32_t>(unit));
                    continue;
                }
                default:
                    // Steps back so that the fault is reported at the character after the
                    // backslash, or at the end of the text when nothing follows it.
                    --pos_;
                    return Fail("无效的转义序列");
            }
            if (out != nullptr) *out += plain;
        }
    }

private:
    bool AtEnd() const noexcept { return pos_ >= text_.size(); }

    std::size_t Column() noexcept {
        // Counting restarts at the line's start when the line has changed or the reader has moved
        // back behind the cached point; otherwise it goes on from there.
        if (columnLineStart_ != lineStart_ || columnAt_ > pos_ || columnAt_ < lineStart_) {
            columnLineStart_ = lineStart_;
            columnAt_ = lineStart_;
            column_ = 1;
        }
        for (; columnAt_ < pos_ && columnAt_ < text_.size(); ++columnAt_) {
            // Continuation bytes are not counted. After `"成":`, six bytes long, the column is 5,
            // since four characters precede it.
            if ((static_cast<unsigned char>(text_[columnAt_]) & 0xC0) != 0x80) ++column_;
        }
        return column_;
    }

    // Records the fault at the current position and returns false, so a caller can write `return
    // Fail(...)` and unwind at once.
    bool Fail(std::string what) {
        problem_.line = line_;
        problem_.column = Column();
        problem_.what = std::move(what);
        return false;
    }

    /// Checks the value here and moves past it.
    bool SkipValue(int depth) {
        if (AtEnd()) return Fail("文档意外结束，缺少一个值");
        const char c = Peek();
        if (c == '{') return SkipObject(depth);
        if (c == '[') return SkipArray(depth);
        if (c == '"') return ReadString(nullptr);
        if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber(nullptr);
        // Only the word itself is matched: in `trueX` the X is left for the caller, which refuses
        // it as misplaced content.
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                return true;
            }
        }
        return Fail("这里应为一个值（对象、数组、字符串、数字、true、false或null）");
    }

    bool SkipObject(int depth) {
        if (depth >= kMaxDepth) return Fail("嵌套过深");
        ++pos_;
        SkipWhitespace();
        if (Peek() == '}') {
            ++pos_;
            return true;
        }
        NameSet names;
        for (;;) {
            if (Peek() != '"') return Fail("这里应为用双引号括起的成员名");
            std::string name;
            // Remembered before the name is read, so a repeated name is reported where it starts
            // and not after its closing quote.
            const std::size_t nameLine = line_;
            const std::size_t nameColumn = Column();
            if (!ReadString(&name)) return false;
            if (!names.Insert(name)) {
                problem_.line = nameLine;
                problem_.column = nameColumn;
                problem_.what = "成员“" + name + "”重复出现";
                return false;
            }
            SkipWhitespace();
            if (Peek() != ':') return Fail("成员名之后应为“:”");
            ++pos_;
            SkipWhitespace();
            if (!SkipValue(depth + 1)) return false;
            SkipWhitespace();
            if (Peek() == ',') {
                ++pos_;
                // The loop then demands another name, which is why a trailing comma as in {"a":1,}
                // is refused.
                SkipWhitespace();
                continue;
            }
            if (Peek() == '}') {
                ++pos_;
                return true;
            }
            return Fail("这里应为“,”或“}”");
        }
    }

    bool SkipArray(int depth) {
        if (depth >= kMaxDepth) return Fail("嵌套过深");
        ++pos_;
        SkipWhitespace();
        if (Peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (!SkipValue(depth + 1)) return false;
            SkipWhitespace();
            if (Peek() == ',') {
                ++pos_;
                // After a comma a value must follow, so [1,] fails in SkipValue at the bracket.
                SkipWhitespace();
                continue;
            }
            if (Peek() == ']') {
                ++pos_;
                return true;
            }
            return Fail("这里应为“,”或“]”");
        }
    }

    // Reads exactly four digits, most significant first and in either case: "00e9" gives 0xE9. At
    // the end of the text Peek returns '\0', which falls through to the failure.
    bool ReadHex4(std::uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Peek();
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return Fail("“\\u”之后应为四位十六进制数字");
            ++pos_;
        }
        return true;
    }

    // The grammar is checked by hand before the conversion, because from_chars also takes forms
    // JSON forbids, such as "inf".
    bool ReadNumber(double* out) {
        const std::size_t start = pos_;
        if (Peek() == '-') ++pos_;
        // A leading zero stands alone: for 01 this reads 0 and leaves the 1, which the caller then
        // refuses.
        if (Peek() == '0') {
            ++pos_;
        } else if (Peek() >= '1' && Peek() <= '9') {
            while (Peek() >= '0' && Peek() <= '9') ++pos_;
        } else {
            return Fail("无效的数字");
        }
        if (Peek() == '.') {
            ++pos_;
            if (!(Peek() >= '0' && Peek() <= '9')) return Fail("无效的数字");
            while (Peek() >= '0' && Peek() <= '9') ++pos_;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            if (Peek() == '+' || Peek() == '-') ++pos_;
            if (!(Peek() >= '0' && Peek() <= '9')) return Fail("无效的数字");
            while (Peek() >= '0' && Peek() <= '9') ++pos_;
        }
        double number = 0;
        const auto [end, error] =
            std::from_chars(text_.data() + start, text_.data() + pos_, number);
        (void)end;
        // A value such as 1e400 does not fit a double. The position goes back to the number's
        // start so that the message points there.
        if (error != std::errc()) {
            pos_ = start;
            return Fail("数字超出范围");
        }
        if (out != nullptr) *out = number;
        return true;
    }

    std::string_view text_;
    JsonProblem& problem_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t lineStart_ = 0;
    // Where the column was last counted to, on the line that starts at columnLineStart_.
    std::size_t columnLineStart_ = 0;
    std::size_t columnAt_ = 0;
    std::size_t column_ = 1;
};

}  // namespace

// `problem` is left untouched when the document is accepted.
bool CheckJson(std::string_view document, JsonProblem& problem) {
    // This runs over the whole text first, so an encoding fault is reported even when a grammar
    // fault stands earlier.
    if (const std::size_t bad = FirstInvalidUtf8(document); bad < document.size()) {
        std::size_t line = 1, lineStart = 0;
        for (std::size_t p = 0; p < bad; ++p) {
            if (document[p] == '\n') {
                ++line;
                lineStart = p + 1;
            }
        }
        std::size_t column = 1;
        for (std::size_t p = lineStart; p < bad; ++p) {
            if ((static_cast<unsigned char>(document[p]) & 0xC0) != 0x80) ++column;
        }
        problem = {line, column, "不是有效的UTF-8文本"};
        return false;
    }
    return JsonReader(document, problem).CheckDocument();
}

// Skips blanks before the value. For an array or object the item holds its place and no content;
// pass it to Items or Members to go one level down.
JsonItem JsonScanner::Top() const {
    JsonProblem unused;
    JsonReader reader(text_, unused);
    reader.SkipWhitespace();
    JsonItem item;
    reader.ReadItem(item);
    return item;
}

// Returns an empty list for a value that is not an object. Nested arrays and objects are passed
// over in full while reading, so descending level by level reads them again.
std::vector<JsonMember> JsonScanner::Members(const JsonItem& object) const {
    std::vector<JsonMember> members;
    if (object.kind != JsonItem::Kind::Object) return members;
    JsonProblem unused;
    JsonReader reader(text_, unused);
    reader.Seek(object.place);
    reader.Advance();  // {
    reader.SkipWhitespace();
    // An empty object shows '}' here and skips the loop.
    while (reader.Peek() == '"') {
        JsonMember member;
        if (!reader.ReadString(&member.name)) break;
        reader.SkipWhitespace();
        // Steps over the colon without looking, relying on the document having been checked.
        reader.Advance();  // :
        reader.SkipWhitespace();
        if (!reader.ReadItem(member.value)) break;
        members.push_back(std::move(member));
        reader.SkipWhitespace();
        if (reader.Peek() != ',') break;
        reader.Advance();
        reader.SkipWhitespace();
    }
    return members;
}

// Does nothing for a value that is not an array. One item is held at a time and is destroyed after
// `each` returns, so the callback must copy what it wants to keep.
void JsonScanner::Items(const JsonItem& array,
                        const std::function<bool(const JsonItem&)>& each) const {
    if (array.kind != JsonItem::Kind::Array) return;
    JsonProblem unused;
    JsonReader reader(text_, unused);
    reader.Seek(array.place);
    reader.Advance();  // [
    reader.SkipWhitespace();
    // Without this test an empty array would send ReadItem to the bracket, where it would try to
    // read a number.
    if (reader.Peek() == ']') return;
    for (;;) {
        JsonItem item;
        if (!reader.ReadItem(item) || !each(item)) return;
        reader.SkipWhitespace();
        if (reader.Peek() != ',') return;
        reader.Advance();
        reader.SkipWhitespace();
    }
}

// Adds to what `out` already holds. The bytes are not validated, so `text` has to be valid UTF-8
// for the result to pass CheckJson.
void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Where char is signed, the bytes of non-ASCII characters are negative and would pass for
        // control characters below; the unsigned copy prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace kalnor
