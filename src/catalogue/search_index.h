// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tivora::catalogue {

// A channel as a search lists it: once per number and name, with every head it stands under.
struct ChannelEntry {
    QString code;
    QString name;
    QStringList heads;  // the heads' texts without their counts, in the tree's order
    int index = -1;     // its first row in the tree

    // The name as the search reads it: one unit per letter or digit, case folded (NFKC), each Han
    // character with its pinyin syllable (ASCII, without tones).
    struct Unit {
        char32_t character;
        std::string_view syllable;  // empty for anything but a Han character
    };
    std::vector<Unit> units;
};

// Finds channels by Chinese text, full pinyin, pinyin initials (mixed with the Latin letters and
// digits of a name), and by number. Built once from the whole catalogue; the pinyin comes from
// ICU's Han-Latin transliteration, once per name.
class SearchIndex final {
public:
    SearchIndex();
    Q_DISABLE_COPY_MOVE(SearchIndex)

    // The matching entries: the exact number first, then names that start with the query, then
    // the rest, each group in the tree's order. A query with nothing to compare (empty, only
    // punctuation or spaces) matches nothing.
    std::vector<const ChannelEntry*> find(QStringView query) const;

    const std::vector<ChannelEntry>& entries() const { return m_entries; }

private:
    std::set<std::string, std::less<>> m_syllables;  // what the units' syllables point into
    std::vector<ChannelEntry> m_entries;
};

// Text as the search compares it: NFKC, case folded, letters and digits only.
std::u32string searchKey(QStringView text);

}  // namespace tivora::catalogue
