// The diagnostics program's own text value: a fixed 4096-byte buffer used by
// value for commands, tokens, device texts and output lines. It never
// allocates. Assignments keep at most 4094 characters and end the text at its
// first control character, which is what makes command text with a trailing
// line break or an embedded tab behave predictably.
#pragma once

#include <cstddef>
#include <cstdio>
#include <type_traits>

class TextBuffer {
public:
    static constexpr int kCapacity = 4096;
    static constexpr int kMaxLength = 4094;

    TextBuffer();
    explicit TextBuffer(const char* text);
    TextBuffer(const TextBuffer& other);
    TextBuffer& operator=(const TextBuffer& other);

    void Clear();
    void Assign(const char* text);
    void Assign(char ch);

    // Appends that would pass kMaxLength are dropped whole.
    void Append(const char* text);
    void AppendBuffer(const TextBuffer& other);
    void AppendChar(char ch);
    static TextBuffer Concat(const char* text, const TextBuffer& other);

    bool Equals(const char* text) const;
    static bool Differs(const char* a, const char* b);

    // Out-of-range positions read as 'X' and are ignored on write.
    char CharAt(int pos) const;
    void SetCharAt(int pos, char ch);

    int Length() const;
    bool IsEmpty() const { return text_[0] == '\0'; }
    const char* CStr() const { return text_; }

    // Print-format of short numeric texts only; never writes past the buffer.
    template <typename... Values>
        requires(sizeof...(Values) > 0 && (std::is_arithmetic_v<Values> && ...))
    void Format(const char* format, Values... values)
    {
        Clear();
        std::snprintf(text_, kMaxLength + 1, format, values...);
    }

    void ToUpper();
    void ToLower();

    TextBuffer Substring(int pos, int count) const;
    TextBuffer Left(int count) const { return Substring(0, count); }
    TextBuffer Right(int count) const;

    void TrimLeft();
    void TrimRight();
    void Trim();

    // start -1 searches the whole text; other invalid starts give -1.
    int Find(const char* text, int start = -1) const;
    int ReverseFind(const char* text, int start = -1) const;
    int ReverseFind(char ch, int start = -1) const;

private:
    void CutAtControl(int from);
    void ZeroFrom(int pos);

    char text_[kCapacity];
};
