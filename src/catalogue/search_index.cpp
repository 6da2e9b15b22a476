// SPDX-License-Identifier: MIT
#include "catalogue/search_index.h"

#include "catalogue/catalogue.h"

#include <QHash>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace tivora::catalogue {

namespace {

bool isHan(char32_t c) { return QChar::script(c) == QChar::Script_Han; }

// A head's text without the count the tree shows after it: "湖南(23)" is "湖南".
QString headName(std::string_view text)
{
    QString head = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    const qsizetype open = head.lastIndexOf(u'(');
    if (open > 0 && head.endsWith(u')')) {
        const QStringView count = QStringView(head).mid(open + 1, head.size() - open - 2);
        if (!count.isEmpty() && std::all_of(count.begin(), count.end(), [](QChar c) { return c.isDigit(); }))
            head.truncate(open);
    }
    return head;
}

class Pinyin final {
public:
    Pinyin()
    {
        UErrorCode status = U_ZERO_ERROR;
        m_transliterator.reset(
            icu::Transliterator::createInstance(icu::UnicodeString(u"Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            m_transliterator.reset();
    }

    // The syllables of a run of Han characters, one per character, lower-case ASCII letters only
    // (empty where ICU knows no reading). The run is transliterated as a whole, since ICU reads some
    // characters by their neighbours (重庆 is chong qing, 重 alone zhong); should its syllables not
    // line up with the characters, each is read alone.
    std::vector<std::string> syllables(const std::u32string& run) const
    {
        std::vector<std::string> result = split(transliterate(run));
        if (result.size() == run.size())
            return result;
        result.clear();
        for (char32_t c : run) {
            const std::vector<std::string> one = split(transliterate(std::u32string(1, c)));
            result.push_back(one.size() == 1 ? one.front() : std::string());
        }
        return result;
    }

private:
    std::string transliterate(const std::u32string& text) const
    {
        if (!m_transliterator)
            return {};
        icu::UnicodeString unicode;
        for (char32_t c : text)
            unicode.append(static_cast<UChar32>(c));
        m_transliterator->transliterate(unicode);
        std::string result;
        unicode.toUTF8String(result);
        return result;
    }

    // Words of ASCII letters, lower-cased; anything else separates them (what ICU could not read
    // stays a non-ASCII character, and yields no word of its own).
    static std::vector<std::string> split(const std::string& text)
    {
        std::vector<std::string> words;
        std::string word;
        bool unreadable = false;
        auto flush = [&] {
            if (!word.empty() || unreadable)
                words.push_back(unreadable ? std::string() : word);
            word.clear();
            unreadable = false;
        };
        for (char c : text) {
            if (c >= 'A' && c <= 'Z')
                word.push_back(static_cast<char>(c - 'A' + 'a'));
            else if (c >= 'a' && c <= 'z')
                word.push_back(c);
            else if (c == ' ')
                flush();
            else
                unreadable = true;
        }
        flush();
        return words;
    }

    std::unique_ptr<icu::Transliterator> m_transliterator;
};

// Positions in the query (bit p: its first p characters) that a unit takes a match on to, from
// the positions in `from`: the character itself, or any non-empty start of a Han character's
// syllable (its initial, more of it, or all of it).
std::uint64_t advance(const ChannelEntry::Unit& unit, const std::u32string& query, std::uint64_t from)
{
    const std::size_t length = query.size();
    std::uint64_t next = 0;
    for (std::size_t p = 0; p < length; ++p) {
        if (!(from & (std::uint64_t{1} << p)))
            continue;
        if (query[p] == unit.character)
            next |= std::uint64_t{1} << (p + 1);
        for (std::size_t k = 0;
             k < unit.syllable.size() && p + k < length && static_cast<char32_t>(unit.syllable[k]) == query[p + k]; ++k)
            next |= std::uint64_t{1} << (p + k + 1);
    }
    return next;
}

struct NameMatch {
    bool found = false;
    bool atStart = false;
};

// Whether a run of consecutive units takes the whole query, and whether such a run can begin
// with the name's first unit.
NameMatch matchName(const std::vector<ChannelEntry::Unit>& units, const std::u32string& query)
{
    const std::uint64_t whole = std::uint64_t{1} << query.size();
    std::uint64_t anywhere = 0;
    std::uint64_t fromStart = 1;
    bool found = false;
    for (const ChannelEntry::Unit& unit : units) {
        const std::uint64_t nextAnywhere = advance(unit, query, anywhere | 1);
        const std::uint64_t nextFromStart = fromStart ? advance(unit, query, fromStart) : 0;
        if (nextFromStart & whole)
            return {true, true};
        found = found || (nextAnywhere & whole);
        if (found && !nextFromStart)
            return {true, false};
        anywhere = nextAnywhere & ~whole;
        fromStart = nextFromStart & ~whole;
    }
    return {found, false};
}

bool startsWith(const QString& code, const std::u32string& query)
{
    if (query.size() > static_cast<std::size_t>(code.size()))
        return false;
    for (std::size_t i = 0; i < query.size(); ++i) {
        if (code.at(static_cast<qsizetype>(i)).unicode() != query[i])
            return false;
    }
    return true;
}

}  // namespace

std::u32string searchKey(QStringView text)
{
    const QString compatible = text.toString().normalized(QString::NormalizationForm_KC);
    std::u32string key;
    key.reserve(static_cast<std::size_t>(compatible.size()));
    for (const char32_t c : compatible.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            key.push_back(QChar::toCaseFolded(c));
    }
    return key;
}

SearchIndex::SearchIndex()
{
    const Pinyin pinyin;
    std::vector<QString> heads(3);  // the latest head of each level
    QHash<QString, std::size_t> byText;
    for (int index = 0; index < ChannelCatalogue::size(); ++index) {
        const CatalogueItem& item = ChannelCatalogue::item(index);
        const auto level = static_cast<std::size_t>(std::clamp(item.level, 1, 3));
        const ItemKind kind = ChannelCatalogue::kind(index);
        if (kind == ItemKind::CategoryHead || kind == ItemKind::RegionHead) {
            heads[level - 1] = headName(item.text);
            continue;
        }
        if (kind != ItemKind::ChannelLeaf)
            continue;
        const std::string_view code = ChannelCatalogue::channelCode(index);
        std::string_view rest = item.text.substr(code.size());
        if (!rest.empty() && rest.front() == '.')
            rest.remove_prefix(1);
        const QString codeText = QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size()));
        const QString name = QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size())).trimmed();
        const QString head = level > 1 ? heads[level - 2] : QString();

        const QString key = codeText + u'.' + name;
        if (const auto known = byText.constFind(key); known != byText.cend()) {
            ChannelEntry& entry = m_entries[*known];
            if (!head.isEmpty() && !entry.heads.contains(head))
                entry.heads.append(head);
            continue;
        }
        byText.insert(key, m_entries.size());
        ChannelEntry entry{.code = codeText, .name = name, .heads = {}, .index = index, .units = {}};
        if (!head.isEmpty())
            entry.heads.append(head);

        const std::u32string letters = searchKey(name);
        for (char32_t c : letters)
            entry.units.push_back({c, {}});
        for (std::size_t begin = 0; begin < letters.size();) {
            if (!isHan(letters[begin])) {
                ++begin;
                continue;
            }
            std::size_t end = begin;
            while (end < letters.size() && isHan(letters[end]))
                ++end;
            const std::vector<std::string> syllables = pinyin.syllables(letters.substr(begin, end - begin));
            for (std::size_t i = 0; i < syllables.size(); ++i) {
                if (!syllables[i].empty())
                    entry.units[begin + i].syllable = *m_syllables.insert(syllables[i]).first;
            }
            begin = end;
        }
        m_entries.push_back(std::move(entry));
    }
}

std::vector<const ChannelEntry*> SearchIndex::find(QStringView query) const
{
    const std::u32string key = searchKey(query);
    // A longer query than the longest name's letters and syllables can never match.
    if (key.empty() || key.size() >= 64)
        return {};
    const bool number = std::all_of(key.begin(), key.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });

    std::vector<const ChannelEntry*> exactNumber;
    std::vector<const ChannelEntry*> nameStarts;
    std::vector<const ChannelEntry*> rest;
    for (const ChannelEntry& entry : m_entries) {
        const bool numberStarts = number && startsWith(entry.code, key);
        if (numberStarts && static_cast<std::size_t>(entry.code.size()) == key.size()) {
            exactNumber.push_back(&entry);
            continue;
        }
        const NameMatch match = matchName(entry.units, key);
        if (match.atStart)
            nameStarts.push_back(&entry);
        else if (match.found || numberStarts)
            rest.push_back(&entry);
    }
    exactNumber.insert(exactNumber.end(), nameStarts.begin(), nameStarts.end());
    exactNumber.insert(exactNumber.end(), rest.begin(), rest.end());
    return exactNumber;
}

}  // namespace tivora::catalogue
