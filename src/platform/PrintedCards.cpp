/*
 * Keeps, for the whole run, a list of the identities that name loads had read, and reports a name
 * as kept when its current identity equals any of them.
 */
#include "PrintedCards.h"

#include "CardFile.h"

#include <vector>

namespace {
std::vector<TFileIdentity>& Kept()
{
    static std::vector<TFileIdentity> kept;
    return kept;
}
} // namespace

void KeepAsPrinted(const QString& name)
{
    if (const auto identity = LoadedIdentity(name))
        Kept().push_back(*identity);
}

bool IsKeptAsPrinted(const QString& name)
{
    // Returns before asking for the file's current identity when nothing was ever kept.
    if (Kept().empty())
        return false;
    const auto identity = CurrentIdentity(name);
    if (!identity)
        return false;
    for (const TFileIdentity& kept : Kept())
        if (kept == *identity)
            return true;
    return false;
}
