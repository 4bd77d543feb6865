/*
 * Keeps a string list whose items_ and bytes_ always grow together, one entry each, so a file
 * name's raw bytes travel with its text. An empty byte entry means the text alone stands for the
 * name. Out-of-range indexes and failed allocations become the list's own exceptions.
 */
#include "Strings.h"

#include "Exceptions.h"

#include <new>

namespace {

[[noreturn]] void IndexError(int index)
{
    throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

[[noreturn]] void NoMemory()
{
    throw EOutOfResources(QStringLiteral("Unable to insert a line"));
}

} // namespace

const QString& TStrings::operator[](int index) const
{
    if (index < 0 || index >= Count())
        IndexError(index);
    return items_.at(index);
}

void TStrings::Add(const QString& text)
{
    try {
        items_.append(text);
        bytes_.append(QByteArray());
    } catch (const std::bad_alloc&) {
        NoMemory();
    }
}

void TStrings::Insert(int index, const QString& text)
{
    if (index < 0 || index > Count())
        IndexError(index);
    try {
        items_.insert(index, text);
        bytes_.insert(index, QByteArray());
    } catch (const std::bad_alloc&) {
        NoMemory();
    }
}

void TStrings::AddFileName(const TFileName& name)
{
    Add(name.Text());
    // Add has just appended an empty byte entry, so last() belongs to this name.
    bytes_.last() = name.Bytes();
}

TFileName TStrings::FileName(int index) const
{
    const QString& text = (*this)[index];
    const QByteArray& bytes = bytes_.at(index);
    return bytes.isEmpty() ? TFileName(text) : TFileName::FromBytes(bytes);
}
