/*
 * Holds text in a fixed-size array with kMaxLength as its longest length. Assign and Append cut
 * the result at the first control character; Append, AppendBuffer and AppendChar leave the buffer
 * unchanged when the result would pass kMaxLength, instead of truncating. Searches, trims and
 * substrings all measure through Length(), which never reads past the array.
 */
#include "util/TextBuffer.h"

#include <cstring>

namespace {

// The C locale's control class: 0x01-0x1F and DEL.
bool IsControl(char ch)
{
    const auto byte = static_cast<unsigned char>(ch);
    return (byte >= 0x01 && byte < 0x20) || byte == 0x7F;
}

// Null is read as an empty text.
const char* OrEmpty(const char* text) { return text == nullptr ? "" : text; }

// Null counts as length 0; otherwise strnlen stops at limit, so an unterminated source is read no
// further than limit bytes.
int BoundedLength(const char* text, int limit)
{
    if (text == nullptr) {
        return 0;
    }
    return static_cast<int>(strnlen(text, static_cast<std::size_t>(limit)));
}

}  // namespace

TextBuffer::TextBuffer() { Clear(); }

TextBuffer::TextBuffer(const char* text) { Assign(text); }

// The whole array is copied, including the bytes after the terminator.
TextBuffer::TextBuffer(const TextBuffer& other) { std::memcpy(text_, other.text_, sizeof text_); }

TextBuffer& TextBuffer::operator=(const TextBuffer& other)
{
    if (this != &other) {
        std::memcpy(text_, other.text_, sizeof text_);
    }
    return *this;
}

void TextBuffer::Clear() { std::memset(text_, 0, sizeof text_); }

void TextBuffer::Assign(const char* text)
{
    // The source may be this buffer's own text (a tail of it, for example).
    const int length = BoundedLength(text, kMaxLength);
    // A longer source keeps its first kMaxLength characters. Then any control character ends the
    // text: "ab\tcd" becomes "ab".
    if (length > 0) {
        std::memmove(text_, text, static_cast<std::size_t>(length));
    }
    ZeroFrom(length);
    CutAtControl(0);
}

void TextBuffer::Assign(char ch)
{
    Clear();
    text_[0] = ch;
}

void TextBuffer::Append(const char* text)
{
    const int own = Length();
    // Measured up to kMaxLength + 1 so an overlong source is recognised and refused as a whole,
    // rather than cut.
    const int extra = BoundedLength(text, kMaxLength + 1);
    if (own + extra > kMaxLength) {
        return;
    }
    std::memmove(text_ + own, OrEmpty(text), static_cast<std::size_t>(extra));
    text_[own + extra] = '\0';
    CutAtControl(0);
}

// All or nothing like Append, but control characters in the other buffer are not cut.
void TextBuffer::AppendBuffer(const TextBuffer& other)
{
    const int own = Length();
    const int extra = other.Length();
    if (own + extra > kMaxLength) {
        return;
    }
    std::memmove(text_ + own, other.text_, static_cast<std::size_t>(extra));
    text_[own + extra] = '\0';
}

// The character is dropped when the buffer is full, and it is not checked for being a control
// character.
void TextBuffer::AppendChar(char ch)
{
    const int own = Length();
    if (own < kMaxLength) {
        text_[own] = ch;
        text_[own + 1] = '\0';
    }
}

// text goes through Assign, so it is cut at a control character before the other buffer is added.
TextBuffer TextBuffer::Concat(const char* text, const TextBuffer& other)
{
    TextBuffer result(text);
    result.AppendBuffer(other);
    return result;
}

// Both sides pass through Assign, so each compares only up to its first control character: "ab\n"
// equals "ab".
bool TextBuffer::Equals(const char* text) const
{
    const TextBuffer mine(text_);
    const TextBuffer theirs(text);
    return std::strcmp(mine.text_, theirs.text_) == 0;
}

bool TextBuffer::Differs(const char* a, const char* b) { return !TextBuffer(a).Equals(b); }

// A position past the text but within capacity gives '\0'.
char TextBuffer::CharAt(int pos) const
{
    if (pos < 0 || pos > kMaxLength) {
        return 'X';
    }
    return pos < Length() ? text_[pos] : '\0';
}

void TextBuffer::SetCharAt(int pos, char ch)
{
    if (pos >= 0 && pos <= kMaxLength) {
        text_[pos] = ch;
    }
}

int TextBuffer::Length() const { return BoundedLength(text_, kCapacity - 1); }

void TextBuffer::ToUpper()
{
    for (char* p = text_; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 'a' + 'A');
        }
    }
}

void TextBuffer::ToLower()
{
    for (char* p = text_; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
}

// A position outside the text gives an empty result. A negative or overlong count runs to the end:
// "abcdef" from 2 with count 3 gives "cde".
TextBuffer TextBuffer::Substring(int pos, int count) const
{
    TextBuffer result;
    const int length = Length();
    if (pos < 0 || pos >= length) {
        return result;
    }
    int take = length - pos;
    if (count >= 0 && count < take) {
        take = count;
    }
    // The zeroed piece ends the copied part, so Assign reads exactly take characters.
    char piece[kCapacity] = {};
    std::memcpy(piece, text_ + pos, static_cast<std::size_t>(take));
    result.Assign(piece);
    return result;
}

// "abcdef" with count 2 gives Substring(4, -1), "ef". A count past the length gives an empty
// buffer.
TextBuffer TextBuffer::Right(int count) const
{
    const int length = Length();
    if (count < 0 || count > length) {
        return TextBuffer();
    }
    return Substring(length - count, -1);
}

// Only spaces are removed, not tabs. The remaining text moves to the front and the old tail is
// zeroed.
void TextBuffer::TrimLeft()
{
    const int length = Length();
    int skip = 0;
    while (skip < length && text_[skip] == ' ') {
        ++skip;
    }
    if (skip > 0) {
        std::memmove(text_, text_ + skip, static_cast<std::size_t>(length - skip));
        ZeroFrom(length - skip);
    }
}

void TextBuffer::TrimRight()
{
    int length = Length();
    while (length > 0 && text_[length - 1] == ' ') {
        --length;
    }
    ZeroFrom(length);
}

void TextBuffer::Trim()
{
    TrimLeft();
    TrimRight();
}

// An empty needle matches at start, so "abc" searched for "" from 1 gives 1. An empty buffer
// always gives -1, because start 0 is not below length 0.
int TextBuffer::Find(const char* text, int start) const
{
    if (start == -1) {
        start = 0;
    }
    const int length = Length();
    const int wanted = BoundedLength(text, kCapacity);
    if (start < 0 || start >= length || wanted > length) {
        return -1;
    }
    const char* hit = std::strstr(text_ + start, OrEmpty(text));
    return hit == nullptr ? -1 : static_cast<int>(hit - text_);
}

// Example: "abcabc" searched for "bc" from -1 starts at 5, is clamped to 4 = 6 - 2, and matches at
// 4.
int TextBuffer::ReverseFind(const char* text, int start) const
{
    const int length = Length();
    if (start == -1) {
        start = length - 1;
    }
    const int wanted = BoundedLength(text, kCapacity);
    if (start < 0 || start >= length || wanted > length) {
        return -1;
    }
    // A match must begin at or before start and lie wholly inside the text.
    for (int pos = start < length - wanted ? start : length - wanted; pos >= 0; --pos) {
        if (std::memcmp(text_ + pos, OrEmpty(text), static_cast<std::size_t>(wanted)) == 0) {
            return pos;
        }
    }
    return -1;
}

int TextBuffer::ReverseFind(char ch, int start) const
{
    const char single[2] = {ch, '\0'};
    return ReverseFind(single, start);
}

// Stops at the terminator; a control character zeroes the text from its position onwards.
void TextBuffer::CutAtControl(int from)
{
    for (int pos = from; pos < kCapacity && text_[pos] != '\0'; ++pos) {
        if (IsControl(text_[pos])) {
            ZeroFrom(pos);
            return;
        }
    }
}

// pos must lie between 0 and kCapacity; everything from it to the end of the array is zeroed.
void TextBuffer::ZeroFrom(int pos)
{
    std::memset(text_ + pos, 0, static_cast<std::size_t>(kCapacity - pos));
}
