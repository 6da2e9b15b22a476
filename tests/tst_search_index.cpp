// SPDX-License-Identifier: MIT
// Finding channels among the whole catalogue: by Chinese text, full pinyin, pinyin initials,
// mixed with a name's Latin letters and digits, across punctuation and full-width forms, and by
// number; the order of what is found, and a channel under several heads listed once.
#include "catalogue/catalogue.h"
#include "catalogue/search_index.h"

#include <QSet>
#include <QTest>

#include <memory>

using namespace tivora::catalogue;
using namespace Qt::StringLiterals;

namespace {

// "code.name" of each entry found, in order.
QStringList found(const SearchIndex& index, const QString& query)
{
    // Each entry becomes one string such as "217.湖南卫视", so tests compare plain text, and a failure
    // prints the row's text.
    QStringList texts;
    for (const ChannelEntry* entry : index.find(query))
        texts.append(entry->code + u'.' + entry->name);
    return texts;
}

}  // namespace

class SearchIndexTest final : public QObject {
    Q_OBJECT

private:
    // Built in initTestCase() and then shared by every test. The tests only read it, so their
    // order does not matter.
    std::unique_ptr<SearchIndex> m_index;

private Q_SLOTS:
    // Qt Test calls this once before the first test. The other slots dereference m_index without a
    // check, so it must be filled here.
    void initTestCase() { m_index = std::make_unique<SearchIndex>(); }

    // Qt Test runs this slot first, then the slot of the same name without "_data" once for each
    // row added here.
    void aQuery_findsTheseChannelsAndNotThose_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("mustFind");
        QTest::addColumn<QStringList>("mustNotFind");

        // Takes bare u"" literals, which keeps the rows short. Each must end in a null character,
        // since fromUtf16() is given no length.
        const auto list = [](std::initializer_list<const char16_t*> texts) {
            QStringList result;
            for (const char16_t* text : texts)
                result.append(QString::fromUtf16(text));
            return result;
        };
        // The mustFind list need not be complete: other entries may turn up without failing the
        // row. Only an empty list is strict, and then the result must be empty too.
        QTest::newRow("Chinese inside a name")
            << u"英超"_s << list({u"121.新浪英超20111", u"127.腾讯英超1", u"181.英超录播频道"})
            << list({u"684.欧冠直播"});
        QTest::newRow("Chinese, several heads' worth")
            << u"湖南卫视"_s << list({u"217.湖南卫视", u"217.湖南卫视(UUS)", u"221.湖南卫视(QQL)"})
            << list({u"222.湖南经视", u"240.东方卫视"});
        QTest::newRow("full pinyin") << u"hunanweishi"_s << list({u"217.湖南卫视", u"218.湖南卫视(PPL)"})
                                     << list({u"222.湖南经视"});
        QTest::newRow("full pinyin, part of a name")
            << u"fenghuang"_s << list({u"513.凤凰卫视中文台(UUS)", u"518.凤凰资讯", u"516.凤凰卫视电影台"})
            << list({u"604.中天新闻(SOP)"});
        // 湖南卫视 gives h, n, w, s. 湖南经视 gives hnjs and 湖南娱乐 gives hnyl, so both part from the query
        // at the third letter.
        QTest::newRow("initials") << u"hnws"_s << list({u"217.湖南卫视", u"220.湖南卫视(SOP)"})
                                  << list({u"222.湖南经视", u"223.湖南娱乐"});
        // 凤凰卫视 gives fhws, while 凤凰资讯 gives fhzx and 凤凰新闻 gives fhxw.
        QTest::newRow("initials of the middle of a name")
            << u"fhws"_s << list({u"513.凤凰卫视中文台(UUS)", u"516.凤凰卫视电影台"})
            << list({u"518.凤凰资讯", u"517.凤凰新闻资讯台(SOP)"});
        // 重 is read "zhong" or "chong". Before 庆 it must be "chong", so a table with one reading
        // per character could miss these names.
        QTest::newRow("pinyin read by the neighbouring character")
            << u"chongqing"_s << list({u"262.重庆卫视", u"263.重庆都市"}) << QStringList();
        // "hunan" spells two characters in full and "ws" gives the initials of the next two, so
        // the way of matching may change from one character to the next.
        QTest::newRow("full syllables and initials mixed")
            << u"hunanws"_s << list({u"217.湖南卫视"}) << list({u"222.湖南经视"});
        QTest::newRow("Chinese and initials mixed")
            << u"凤凰ws"_s << list({u"513.凤凰卫视中文台(UUS)"}) << list({u"518.凤凰资讯"});
        QTest::newRow("Latin letters and a digit")
            << u"cctv5"_s << list({u"006.CCTV-5", u"005.CCTV5(REG高清)", u"012.CCTV5(SG)", u"005.CCTV-5体育(REG高清)"})
            << list({u"707.CCTV-1", u"620.英国BBC新闻台"});
        // After CCTV5 and REG, 高清 gives gq. 标清 gives bq, 体育 puts two characters between the 5 and
        // REG, and PPL is not REG, so each of the three others fails at a different place.
        QTest::newRow("Latin letters and pinyin initials")
            << u"cctv5reggq"_s << list({u"005.CCTV5(REG高清)"})
            << list({u"006.CCTV5(REG标清)", u"005.CCTV-5体育(REG高清)", u"008.CCTV5(PPL高清)"});
        QTest::newRow("upper case, spaces and punctuation")
            << u"CCTV - 5"_s << list({u"006.CCTV-5", u"007.CCTV5(SOP)"}) << list({u"707.CCTV-1"});
        // Once the width, case and punctuation are set aside, this is cctv5sop. The last three
        // letters are what keep CCTV5(PPL) out.
        QTest::newRow("full-width letters and punctuation")
            << u"ＣＣＴＶ－５（ＳＯＰ）"_s << list({u"007.CCTV5(SOP)"}) << list({u"006.CCTV-5", u"009.CCTV5(PPL)"});
        QTest::newRow("full-width pinyin") << u"ＨＮＷＳ"_s << list({u"217.湖南卫视"}) << list({u"222.湖南经视"});
        // Two channels share the number 604, so a number can lead to more than one entry.
        QTest::newRow("an exact number") << u"604"_s << list({u"604.中天新闻(SOP)", u"604.中天新闻台(SOP)"})
                                         << list({u"606.中天娱乐"});
        QTest::newRow("the start of numbers")
            << u"6"_s << list({u"604.中天新闻(SOP)", u"630.美国FOX新闻台", u"672.Cinemax电影"})
            << list({u"513.凤凰卫视中文台(UUS)", u"217.湖南卫视"});
        QTest::newRow("a full-width number") << u"６０４"_s << list({u"604.中天新闻(SOP)"}) << list({u"606.中天娱乐"});
        // 20111 holds the query, but the number 201 is shorter than it. A number must start with
        // the query, not the other way round.
        QTest::newRow("digits inside a name")
            << u"2011"_s << list({u"121.新浪英超20111", u"126.新浪英超20116"}) << list({u"201.合肥新闻"});
        QTest::newRow("letters in no name") << u"xqzv"_s << QStringList() << list({u"217.湖南卫视"});
        QTest::newRow("a number in none") << u"999"_s << QStringList() << QStringList();
    }

    void aQuery_findsTheseChannelsAndNotThose()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, mustFind);
        QFETCH(QStringList, mustNotFind);
        const QStringList result = found(*m_index, query);
        for (const QString& text : mustFind)
            QVERIFY2(result.contains(text), qPrintable(text));
        for (const QString& text : mustNotFind)
            QVERIFY2(!result.contains(text), qPrintable(text));
        // Without this, a row with an empty mustFind would pass whatever was found beyond its
        // mustNotFind.
        if (mustFind.isEmpty())
            QCOMPARE(result, QStringList());
    }

    void aQueryOfNothingToCompare_findsNothing_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << u"   "_s;
        // Nothing is left of these once punctuation is dropped. An empty text is contained in
        // every string, so without a case of its own such a query could match the whole catalogue.
        QTest::newRow("punctuation") << u"-.()（）"_s;
    }

    void aQueryOfNothingToCompare_findsNothing()
    {
        QFETCH(QString, query);
        QVERIFY(m_index->find(query).empty());
    }

    void theExactNumber_comesFirst_thenTheTreesOrder()
    {
        // 121-126 stand before 201 in the tree, and their names hold "201".
        const QStringList result = found(*m_index, u"201"_s);
        // value() gives an empty string when there are too few results, so the comparison fails
        // cleanly where an index would assert.
        QCOMPARE(result.value(0), u"201.合肥新闻"_s);
        QCOMPARE(result.mid(1, 2), (QStringList{u"121.新浪英超20111"_s, u"122.新浪英超20112"_s}));
    }

    void namesThatStartWithTheQuery_comeBeforeTheTreesOrder()
    {
        const QStringList result = found(*m_index, u"英超"_s);
        // 英超 opens this name but stands after 新浪 in 121, so 181 moves ahead despite its later
        // place.
        QCOMPARE(result.value(0), u"181.英超录播频道"_s);  // last in the tree of these
        QCOMPARE(result.value(1), u"121.新浪英超20111"_s);

        // The same preference holds for pinyin: 卫视体育 gives w, s, t, y from the first character of
        // the name.
        const QStringList satellite = found(*m_index, u"wsty"_s);
        QCOMPARE(satellite.value(0), u"056.卫视体育台湾(UUS)"_s);
    }

    void theRestFollowsTheTree()
    {
        const std::vector<const ChannelEntry*> result = m_index->find(u"60");
        // With one result or none the loop below would compare nothing and pass. The strict
        // comparison in it also rules out the same row twice.
        QVERIFY(result.size() > 5);
        for (std::size_t i = 1; i < result.size(); ++i)
            QVERIFY(result[i - 1]->index < result[i]->index);
    }

    void aChannelUnderSeveralHeads_isFoundOnce_withItsHeads()
    {
        // The suffix belongs to the query: it narrows the several 凤凰卫视 channels down to this one.
        const std::vector<const ChannelEntry*> result = m_index->find(u"凤凰卫视中文台(UUS)");
        QCOMPARE(result.size(), std::size_t{1});
        const ChannelEntry& entry = *result.front();
        QCOMPARE(entry.code, u"513"_s);
        QCOMPARE(entry.heads, (QStringList{u"热门频道"_s, u"香港"_s}));
        QCOMPARE(entry.index, 1);
        QCOMPARE(QString::fromUtf8(ChannelCatalogue::item(entry.index).text), u"513.凤凰卫视中文台(UUS)"_s);
    }

    void everyChannelRow_hasItsEntry_andNoEntryIsListedTwice()
    {
        QSet<QString> rows;
        int channelRows = 0;
        for (int index = 0; index < ChannelCatalogue::size(); ++index) {
            if (ChannelCatalogue::kind(index) != ItemKind::ChannelLeaf)
                continue;
            ++channelRows;
            const QString text = QString::fromUtf8(ChannelCatalogue::item(index).text).trimmed();
            const qsizetype codeLength = static_cast<qsizetype>(ChannelCatalogue::channelCode(index).size());
            // A row may or may not have a dot after its number. The comparison yields 1 or 0,
            // which is the count of characters removed: ".凤凰资讯" loses its dot, "凤凰资讯" loses
            // nothing. Both then have the form used for the entries below.
            rows.insert(text.left(codeLength) + u'.' + text.mid(codeLength).remove(0, text.at(codeLength) == u'.'));
        }
        QSet<QString> entries;
        for (const ChannelEntry& entry : m_index->entries()) {
            QCOMPARE(ChannelCatalogue::kind(entry.index), ItemKind::ChannelLeaf);
            QVERIFY(!entry.heads.isEmpty());
            entries.insert(entry.code + u'.' + entry.name);
        }
        // A set drops repeats, so equal sizes mean that no number and name pair occurs in two
        // entries.
        QCOMPARE(static_cast<std::size_t>(entries.size()), m_index->entries().size());
        QCOMPARE(entries, rows);
        // If no row were repeated, the checks above would say nothing about merging, so the
        // catalogue must hold at least one repeat.
        QVERIFY(entries.size() < channelRows);  // some rows stand under two heads
    }
};

// The main function creates a QCoreApplication, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SearchIndexTest)
#include "tst_search_index.moc"
