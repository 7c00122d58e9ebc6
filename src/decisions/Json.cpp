#include "decisions/Json.h"

#include <charconv>
#include <cstdint>
#include <tuple>

#include "sources/Utf.h"

namespace kalnor {

const JsonValue* JsonValue::Find(std::string_view name) const noexcept {
    for (const auto& [key, value] : members) {
        if (key == name) return &value;
    }
    return nullptr;
}

namespace {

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
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return p;
        }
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

/// A recursive-descent reader over the bytes of the document. Line breaks can stand only in
/// whitespace (a string holds no raw control character), so the line is counted there.
class JsonReader {
public:
    JsonReader(std::string_view text, JsonProblem& problem) : text_(text), problem_(problem) {}

    bool ReadDocument(JsonValue& value) {
        SkipWhitespace();
        if (!ReadValue(value, 0)) return false;
        SkipWhitespace();
        if (pos_ < text_.size()) return Fail("文档在一个值之后还有多余的内容");
        return true;
    }

private:
    char Peek() const noexcept { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool AtEnd() const noexcept { return pos_ >= text_.size(); }

    std::size_t Column() const noexcept {
        std::size_t column = 1;
        for (std::size_t p = lineStart_; p < pos_ && p < text_.size(); ++p) {
            if ((static_cast<unsigned char>(text_[p]) & 0xC0) != 0x80) ++column;
        }
        return column;
    }

    bool Fail(std::string what) {
        problem_.line = line_;
        problem_.column = Column();
        problem_.what = std::move(what);
        return false;
    }

    void SkipWhitespace() noexcept {
        while (!AtEnd()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++pos_;
                ++line_;
                lineStart_ = pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else {
                break;
            }
        }
    }

    bool ReadValue(JsonValue& value, int depth) {
        value.line = line_;
        value.column = Column();
        if (AtEnd()) return Fail("文档意外结束，缺少一个值");
        const char c = Peek();
        if (c == '{') return ReadObject(value, depth);
        if (c == '[') return ReadArray(value, depth);
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            return ReadString(value.text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) return ReadNumber(value);
        for (const auto& [word, kind, flag] :
             {std::tuple{std::string_view("true"), JsonValue::Kind::Bool, true},
              std::tuple{std::string_view("false"), JsonValue::Kind::Bool, false},
              std::tuple{std::string_view("null"), JsonValue::Kind::Null, false}}) {
            if (text_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                value.kind = kind;
                value.boolean = flag;
                return true;
            }
        }
        return Fail("这里应为一个值（对象、数组、字符串、数字、true、false或null）");
    }

    bool ReadObject(JsonValue& value, int depth) {
        if (depth >= kMaxDepth) return Fail("嵌套过深");
        value.kind = JsonValue::Kind::Object;
        ++pos_;
        SkipWhitespace();
        if (Peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (Peek() != '"') return Fail("这里应为用双引号括起的成员名");
            std::string name;
            const std::size_t nameLine = line_;
            const std::size_t nameColumn = Column();
            if (!ReadString(name)) return false;
            if (value.Find(name) != nullptr) {
                problem_.line = nameLine;
                problem_.column = nameColumn;
                problem_.what = "成员“" + name + "”重复出现";
                return false;
            }
            SkipWhitespace();
            if (Peek() != ':') return Fail("成员名之后应为“:”");
            ++pos_;
            SkipWhitespace();
            JsonValue member;
            if (!ReadValue(member, depth + 1)) return false;
            value.members.emplace_back(std::move(name), std::move(member));
            SkipWhitespace();
            if (Peek() == ',') {
                ++pos_;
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

    bool ReadArray(JsonValue& value, int depth) {
        if (depth >= kMaxDepth) return Fail("嵌套过深");
        value.kind = JsonValue::Kind::Array;
        ++pos_;
        SkipWhitespace();
        if (Peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            JsonValue item;
            if (!ReadValue(item, depth + 1)) return false;
            value.items.push_back(std::move(item));
            SkipWhitespace();
            if (Peek() == ',') {
                ++pos_;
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

    static void PutUtf8(std::string& out, std::uint32_t cp) {
        AppendUtf8(out, static_cast<char32_t>(cp));
    }

    bool ReadString(std::string& out) {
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
                out += c;
                ++pos_;
                continue;
            }
            ++pos_;
            const char e = Peek();
            ++pos_;
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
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
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        return Fail("代理对缺少前半");
                    }
                    PutUtf8(out, unit);
                    break;
                }
                default:
                    --pos_;
                    return Fail("无效的转义序列");
            }
        }
    }

    bool ReadNumber(JsonValue& value) {
        const std::size_t start = pos_;
        if (Peek() == '-') ++pos_;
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
        value.kind = JsonValue::Kind::Number;
        const auto [end, error] =
            std::from_chars(text_.data() + start, text_.data() + pos_, value.number);
        (void)end;
        if (error != std::errc()) {
            pos_ = start;
            return Fail("数字超出范围");
        }
        return true;
    }

    std::string_view text_;
    JsonProblem& problem_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t lineStart_ = 0;
};

}  // namespace

bool ParseJson(std::string_view document, JsonValue& value, JsonProblem& problem) {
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
    value = JsonValue();
    return JsonReader(document, problem).ReadDocument(value);
}

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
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
