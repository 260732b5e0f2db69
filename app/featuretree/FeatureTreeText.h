// Texts of the feature records' fixed character fields, and of the texts
// that the tree's items keep of them.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstring>

namespace FeatureTreeText {

// A fixed field read as Latin-1, up to its first zero.
template <size_t N>
inline QString latin1(const char (&field)[N])
{
    return QString::fromLatin1(field, static_cast<int>(strnlen(field, N)));
}

// A text that an item keeps, read as Latin-1.
inline QString latin1(const QByteArray& text)
{
    return QString::fromLatin1(text);
}

// A fixed field's bytes up to its first zero.
template <size_t N>
inline QByteArray bytes(const char (&field)[N])
{
    return QByteArray(field, static_cast<int>(strnlen(field, N)));
}

// Copies at most N - 1 bytes of `text` and a terminating zero into the field.
template <size_t N>
inline void copy(char (&field)[N], const char* text)
{
    const size_t length = text != nullptr ? strnlen(text, N - 1) : 0;
    std::memcpy(field, text != nullptr ? text : "", length);
    std::memset(field + length, 0, N - length);
}

} // namespace FeatureTreeText
