#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace kalnor::test {

/// `text` (UTF-8) in `encoding` (an iconv name such as "GB18030" or "UTF-16LE"), for writing
/// banks and batches in the encodings teachers' files come in.
inline std::string Encode(const std::string& text, const char* encoding) {
    iconv_t cd = iconv_open(encoding, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
    std::string out(text.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace kalnor::test
