// SPDX-License-Identifier: MIT
// The catalogue table checked against the facts stated about it, so that a transcription slip
// shows, and the action of every kind of entry.
#include "catalogue/catalogue.h"
#include "catalogue/channel_navigation.h"

#include <QTest>

#include <iconv.h>

#include <map>
#include <set>
#include <string>

using namespace tivora::catalogue;
using Kind = EntryAction::Kind;

namespace {

// Checks the catalogue table as a whole and the action behind its entries. Many of the tests walk
// the indexes from 0 to size() - 1, count by level, kind, text or state word and compare the
// totals with fixed numbers; others pin single texts, codes and addresses. The tests share no
// changing state: they read the table and, where addresses are built, pass kSettings. An entry
// added, removed or moved shifts indexes and totals, so expectations in several tests have to
// change together.
std::string text(int index) { return std::string(ChannelCatalogue::item(index).text); }

// Bytes the text takes in the GBK code page; -1 if it cannot be encoded there.
int gbkLength(std::string_view utf8)
{
    iconv_t converter = iconv_open("GBK", "UTF-8");
    std::string input(utf8);
    char buffer[256];
    char* in = input.data();
    char* out = buffer;
    size_t inLeft = input.size();
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    // iconv() does not return a length, so it comes from the room left: 243 of 256 bytes left
    // means 13 were written. A text too long for the buffer also ends as -1.
    return result == static_cast<size_t>(-1) ? -1 : static_cast<int>(sizeof buffer - outLeft);
}

// The last index below a head: the items that follow it up to the next of its level or lower.
int lastBelow(int head)
{
    // From head 0 the scan passes 1 to 23 and stops before 24, which is at level 1 again, so the
    // answer is 23. The contains() check ends it at the end of the table, as for head 936, whose
    // last is 938. An item with nothing below it returns its own index.
    int last = head;
    while (ChannelCatalogue::contains(last + 1) &&
           ChannelCatalogue::item(last + 1).level > ChannelCatalogue::item(head).level)
        ++last;
    return last;
}

// Every site has a host of its own, so an address built from the wrong base fails its comparison;
// the portal's port 81 shows a dropped port too.
const tivora::toolkit::EndpointSettings kSettings{
    .portalBaseUrl = QStringLiteral("http://portal.test:81"),
    .forumBaseUrl = QStringLiteral("https://forum.test"),
    .scheduleBlogBaseUrl = QStringLiteral("http://blog.test"),
    .tvGuideBaseUrl = QStringLiteral("http://guide.test"),
    .chatServiceBaseUrl = QStringLiteral("http://chat.test"),
    .portalHost = QStringLiteral("portal.test"),
};

}  // namespace

// Qt Test runs the slots one by one; a slot ending in _data supplies the rows for the slot of the
// same name without that ending.
class CatalogueTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void levels_countAndNestAsStated()
    {
        std::map<int, int> perLevel;
        QCOMPARE(ChannelCatalogue::item(0).level, 1);
        for (int i = 0; i < ChannelCatalogue::size(); ++i) {
            const int level = ChannelCatalogue::item(i).level;
            ++perLevel[level];
            // Going down the table the level may rise by one step at a time, but it may fall by
            // more: 733 lies at level 3 below a region, and 734 starts a category at level 1.
            // lastBelow() finds ranges from this nesting.
            if (i > 0)
                QVERIFY2(level <= ChannelCatalogue::item(i - 1).level + 1, qPrintable(QString::number(i)));
        }
        QCOMPARE(ChannelCatalogue::size(), 939);
        // The counts add up to the size, 10 + 453 + 476 = 939. Comparing the whole map also
        // catches a level other than these three.
        QCOMPARE(perLevel, (std::map<int, int>{{1, 10}, {2, 453}, {3, 476}}));
    }

    void kinds_countAsStated()
    {
        std::map<ItemKind, int> perKind;
        int level2Leaves = 0;
        std::set<int> linkLeaves;
        for (int i = 0; i < ChannelCatalogue::size(); ++i) {
            const ItemKind kind = ChannelCatalogue::kind(i);
            ++perKind[kind];
            if (!ChannelCatalogue::hasChildren(i) && ChannelCatalogue::item(i).level == 2)
                ++level2Leaves;
            if (kind == ItemKind::LinkLeaf)
                linkLeaves.insert(i);
        }
        // The four kinds cover the table: 10 + 33 + 886 + 10 = 939. A kind that was not met reads
        // as 0 here, since operator[] adds the missing key.
        QCOMPARE(perKind[ItemKind::CategoryHead], 10);
        QCOMPARE(perKind[ItemKind::RegionHead], 33);
        QCOMPARE(perKind[ItemKind::ChannelLeaf], 886);
        QCOMPARE(perKind[ItemKind::LinkLeaf], 10);
        // The 453 items of level 2 less the 33 region heads.
        QCOMPARE(level2Leaves, 420);
        QCOMPARE(linkLeaves, (std::set<int>{22, 596, 891, 892, 893, 894, 895, 896, 937, 938}));
    }

    void heads_coverTheirRanges_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("headText");
        QTest::addColumn<int>("lastIndexBelow");
        QTest::addColumn<int>("leavesBelow");
        // The numbers in brackets are part of the text and are not used as counts: the text of 830
        // says 106 while 105 leaves are expected, and 936 has no number. A category's last index
        // and leaves take in its regions, so the range of 206 ends with that of 540, at 583.
        struct Row {
            int index, level;
            const char* text;
            int last, leaves;
        };
        // clang-format off
        const Row rows[] = {
            {0, 1, "热门频道(23)", 23, 23}, {24, 1, "体育频道(93)", 117, 93}, {118, 1, "央视CCTV(73)", 191, 73},
            {192, 1, "财经频道(13)", 205, 13}, {206, 1, "国内电视台(347)", 583, 347}, {207, 2, "安徽(19)", 226, 19},
            {227, 2, "北京(12)", 239, 12}, {240, 2, "湖南(23)", 263, 23}, {264, 2, "上海(26)", 290, 26},
            {291, 2, "重庆(10)", 301, 10}, {302, 2, "福建(15)", 317, 15}, {318, 2, "甘肃(1)", 319, 1},
            {320, 2, "广东(26)", 346, 26}, {347, 2, "广西(6)", 353, 6}, {354, 2, "贵州(5)", 359, 5},
            {360, 2, "海南(3)", 363, 3}, {364, 2, "河北(7)", 371, 7}, {372, 2, "河南(9)", 381, 9},
            {382, 2, "黑龙江(1)", 383, 1}, {384, 2, "湖北(14)", 398, 14}, {399, 2, "吉林(5)", 404, 5},
            {405, 2, "江苏(38)", 443, 38}, {444, 2, "江西(12)", 456, 12}, {457, 2, "辽宁(12)", 469, 12},
            {470, 2, "内蒙古(5)", 475, 5}, {476, 2, "宁夏(1)", 477, 1}, {478, 2, "青海(3)", 481, 3},
            {482, 2, "山东(24)", 506, 24}, {507, 2, "山西(1)", 508, 1}, {509, 2, "陕西(10)", 519, 10},
            {520, 2, "四川(6)", 526, 6}, {527, 2, "西藏(1)", 528, 1}, {529, 2, "新疆(3)", 532, 3},
            {533, 2, "云南(6)", 539, 6}, {540, 2, "浙江(43)", 583, 43}, {584, 1, "专题频道(16)", 600, 16},
            {601, 1, "港澳台(129)", 733, 129}, {602, 2, "香港(45)", 647, 45}, {648, 2, "台湾(80)", 728, 80},
            {729, 2, "澳门(4)", 733, 4}, {734, 1, "国外电视台(95)", 829, 95}, {830, 1, "补充频道(106)", 935, 105},
            {936, 1, "隐藏频道", 938, 2},
        };
        // clang-format on
        for (const Row& row : rows) {
            // The tag is the index, so a failure names the head it belongs to.
            QTest::addRow("%d", row.index)
                << row.index << row.level << QString::fromUtf8(row.text) << row.last << row.leaves;
        }
    }

    void heads_coverTheirRanges()
    {
        QFETCH(int, index);
        QFETCH(int, level);
        QFETCH(QString, headText);
        QFETCH(int, lastIndexBelow);
        QFETCH(int, leavesBelow);
        QCOMPARE(QString::fromUtf8(text(index)), headText);
        QCOMPARE(ChannelCatalogue::item(index).level, level);
        QVERIFY(ChannelCatalogue::hasChildren(index));
        QCOMPARE(lastBelow(index), lastIndexBelow);
        int leaves = 0;
        // Leaves count at any depth and region heads do not: 206 is followed by 377 items up to
        // 583, of which 30 are regions, leaving 347.
        for (int i = index + 1; i <= lastIndexBelow; ++i)
            leaves += ChannelCatalogue::hasChildren(i) ? 0 : 1;
        QCOMPARE(leaves, leavesBelow);
    }

    void heads_areExactlyTheFortyThreeOfTheHeadsTable()
    {
        int heads = 0;
        for (int i = 0; i < ChannelCatalogue::size(); ++i)
            heads += ChannelCatalogue::hasChildren(i) ? 1 : 0;
        // The 10 category heads and the 33 region heads.
        QCOMPARE(heads, 43);
        // Two categories hold only regions; the others hold leaves directly.
        for (int category : {206, 601}) {
            for (int i = category + 1; i <= lastBelow(category); ++i) {
                // Level-3 items are passed over, as they belong to the region before them. A leaf
                // placed directly in one of these categories would be at level 2 and fail here.
                if (ChannelCatalogue::item(i).level == 2)
                    QCOMPARE(ChannelCatalogue::kind(i), ItemKind::RegionHead);
            }
        }
    }

    void channelCodes_areThreeDigitsWithEightHundredTwelveDistinct()
    {
        std::set<std::string_view> codes;
        for (int i = 0; i < ChannelCatalogue::size(); ++i) {
            if (ChannelCatalogue::kind(i) != ItemKind::ChannelLeaf) {
                // Heads and link leaves must give an empty code, even where a link's text might
                // seem to hold a number.
                QVERIFY(ChannelCatalogue::channelCode(i).empty());
                continue;
            }
            const std::string_view code = ChannelCatalogue::channelCode(i);
            QCOMPARE(code.size(), std::size_t(3));
            codes.insert(code);
        }
        // There are 886 channel leaves but fewer codes, because one code can stand at several
        // indexes, as 006 does below.
        QCOMPARE(codes.size(), std::size_t(812));
        // The text of 521 is "455四川卫视", with no dot after the digits, so finding the code must not
        // depend on a dot.
        QCOMPARE(ChannelCatalogue::channelCode(521), std::string_view("455"));
        for (int index : {14, 30, 138})
            QCOMPARE(ChannelCatalogue::channelCode(index), std::string_view("006"));
    }

    void texts_keepTheirExactBytes()
    {
        std::map<std::string, int> occurrences;
        int trailingBlank = 0;
        // The starting values lie outside the expected range, so the first text replaces both.
        int shortest = 1000;
        int longest = 0;
        for (int i = 0; i < ChannelCatalogue::size(); ++i) {
            const std::string t = text(i);
            ++occurrences[t];
            if (t.ends_with(' ')) {
                ++trailingBlank;
                // A single blank at the end belongs to the text and is counted; two would be a
                // slip.
                QVERIFY2(!t.ends_with("  "), t.c_str());
            }
            // Lengths are in GBK bytes, two for a Chinese character and one for ASCII: "热门频道(23)"
            // takes 4 * 2 + 4 = 12, against 16 in UTF-8.
            const int bytes = gbkLength(t);
            // Rejects an empty text as well as the -1 of one that GBK cannot hold.
            QVERIFY2(bytes > 0, t.c_str());
            shortest = std::min(shortest, bytes);
            longest = std::max(longest, bytes);
        }
        int twice = 0;
        for (const auto& [t, count] : occurrences) {
            // No text may stand in the table three times. With 36 of them there twice, 939 items
            // make 903 different texts.
            QVERIFY2(count <= 2, t.c_str());
            twice += count == 2 ? 1 : 0;
        }
        QCOMPARE(twice, 36);
        QCOMPARE(trailingBlank, 17);
        QCOMPARE(shortest, 7);
        QCOMPARE(longest, 25);

        QCOMPARE(text(0), std::string("热门频道(23)"));
        QCOMPARE(text(938), std::string("资助Tivora网络电视！"));
        QCOMPARE(text(926), std::string("843.RTK \"LIVE\""));
        QCOMPARE(text(40), std::string("016.风云足球((REG高清)"));
        QCOMPARE(text(521), std::string("455四川卫视"));
        // The same channel under two heads, the hot channels (0) and Hong Kong (602), must be
        // spelled alike.
        QCOMPARE(text(1), text(603));
        QCOMPARE(text(611), text(627));
        QCOMPARE(text(611), std::string("733.华娱卫视(UUS)"));
        // On a map, count() tells whether the key is there, not how often the text occurs; that
        // number is the value stored under it.
        QCOMPARE(occurrences.count("585.台湾[V]娱乐台"), std::size_t(1));
        // The blank before the closing quote is part of the text and must survive any tidying of
        // this line.
        QCOMPARE(occurrences.count("401.江西炫彩TV6 "), std::size_t(1));
    }

    void stateWords_markHeadsAndTheThreeFlaggedItems()
    {
        std::map<std::uint32_t, int> perWord;
        for (int i = 0; i < ChannelCatalogue::size(); ++i) {
            const std::uint32_t word = ChannelCatalogue::item(i).stateWord;
            ++perWord[word];
            // The lowest bit is set on heads and clear on leaves, in both directions.
            QCOMPARE(bool(word & 0x1), ChannelCatalogue::hasChildren(i));
        }
        // 42 + 1 words with the lowest bit set make the 43 heads, and 894 + 2 without it the 896
        // leaves. The bit of value 2 is set on three items, which the checks below name: 0, 471
        // and 937.
        QCOMPARE(perWord,
                 (std::map<std::uint32_t, int>{{0x10000000, 894}, {0x10000001, 42}, {0x10000002, 2}, {0x10000003, 1}}));
        QCOMPARE(ChannelCatalogue::item(0).stateWord, 0x10000003u);
        QCOMPARE(ChannelCatalogue::item(471).stateWord, 0x10000002u);
        QCOMPARE(ChannelCatalogue::item(937).stateWord, 0x10000002u);
        QCOMPARE(text(471), std::string("417.内蒙古卫视"));
    }

    void everyIndex_leadsToItsAction_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        // The kinds are put in the table as int, and the test casts the action's kind the same way
        // before comparing.
        const auto none = int(Kind::Nothing);
        const auto pane = int(Kind::LoadInPlaybackPane);
        const auto browser = int(Kind::OpenInBrowser);
        const QString portal = kSettings.portalBaseUrl;
        // Heads lead nowhere, whether category or region. Their expected address is a null
        // QString, which compares equal to an empty one.
        QTest::newRow("category head 0") << 0 << none << QString();
        QTest::newRow("category head 206") << 206 << none << QString();
        QTest::newRow("region head 207") << 207 << none << QString();
        QTest::newRow("hidden head 936") << 936 << none << QString();
        // This row and the next have different indexes but one code, so they must lead to the same
        // page.
        QTest::newRow("513 under hot channels") << 1 << pane << portal + QStringLiteral("/soft/513.htm");
        QTest::newRow("513 under Hong Kong") << 603 << pane << portal + QStringLiteral("/soft/513.htm");
        QTest::newRow("455 without a dot") << 521 << pane << portal + QStringLiteral("/soft/455.htm");
        QTest::newRow("006.CCTV-5") << 14 << pane << portal + QStringLiteral("/soft/006.htm");
        QTest::newRow("006.CCTV5(REG标清)") << 30 << pane << portal + QStringLiteral("/soft/006.htm");
        QTest::newRow("006.CCTV-5体育(REG标清)") << 138 << pane << portal + QStringLiteral("/soft/006.htm");
        QTest::newRow("doubled parenthesis") << 40 << pane << portal + QStringLiteral("/soft/016.htm");
        QTest::newRow("quoted text 926") << 926 << pane << portal + QStringLiteral("/soft/843.htm");
        QTest::newRow("level-3 leaf 452") << 452 << pane << portal + QStringLiteral("/soft/401.htm");
        QTest::newRow("last channel 935") << 935 << pane << portal + QStringLiteral("/soft/853.htm");
        QTest::newRow("SopCast url.") << 22 << browser << portal + QStringLiteral("/ppother/sop.htm");
        QTest::newRow("SopCast url:") << 596 << browser << portal + QStringLiteral("/ppother/sop.htm");
        QTest::newRow("891") << 891 << browser << portal + QStringLiteral("/ppother/qatar.htm");
        QTest::newRow("892") << 892 << browser << portal + QStringLiteral("/ppother/octo.htm");
        QTest::newRow("893") << 893 << browser << portal + QStringLiteral("/ppother/addo.htm");
        // The capital S must be kept, since paths in an address are case-sensitive.
        QTest::newRow("894 capital S") << 894 << browser << portal + QStringLiteral("/ppother/Syri.htm");
        QTest::newRow("895") << 895 << browser << portal + QStringLiteral("/ppother/alha.htm");
        QTest::newRow("896") << 896 << browser << portal + QStringLiteral("/ppother/2m.htm");
        // Counted as a link leaf by kinds_countAsStated(), yet it opens in the playback pane,
        // unlike the other nine links.
        QTest::newRow("937 hidden channels help") << 937 << pane << portal + QStringLiteral("/soft/2st.htm");
        // The one address here that is built on the forum's base instead of the portal's.
        QTest::newRow("938 donation") << 938 << browser << QStringLiteral("https://forum.test/thread-5821-1-1.html");
        // The nearest indexes outside the table on either side, 0 to 938 being valid, and one far
        // beyond: they must give no action.
        QTest::newRow("-1") << -1 << none << QString();
        QTest::newRow("939") << 939 << none << QString();
        QTest::newRow("100000") << 100000 << none << QString();
    }

    void everyIndex_leadsToItsAction()
    {
        QFETCH(int, index);
        QFETCH(int, kind);
        QFETCH(QString, url);
        const EntryAction action = actionOfIndex(index, kSettings);
        QCOMPARE(int(action.kind), kind);
        QCOMPARE(action.url, url);
    }

    void everyLeaf_hasOneActionAndEveryHeadNone()
    {
        int pane = 0;
        int browser = 0;
        for (int i = 0; i < ChannelCatalogue::size(); ++i) {
            const EntryAction action = actionOfIndex(i, kSettings);
            // Comparing the two truth values fails both for a head that has an action and for a
            // leaf that has none.
            QCOMPARE(action.kind == Kind::Nothing, ChannelCatalogue::hasChildren(i));
            pane += action.kind == Kind::LoadInPlaybackPane ? 1 : 0;
            browser += action.kind == Kind::OpenInBrowser ? 1 : 0;
            if (ChannelCatalogue::kind(i) == ItemKind::ChannelLeaf) {
                // The code is cut from the text itself, not asked of channelCode(), so the address
                // is checked against the table's own digits.
                const QString code = QString::fromUtf8(text(i)).left(3);
                QCOMPARE(action.url,
                         kSettings.portalBaseUrl + QStringLiteral("/soft/") + code + QStringLiteral(".htm"));
            }
        }
        // The 886 channel leaves and link 937 load in the pane; the other 9 of the 10 links go to
        // the browser. Together they are the 896 leaves.
        QCOMPARE(pane, 887);
        QCOMPARE(browser, 9);
    }

    // The code goes between "/soft/" and ".htm" as it stands: not trimmed, padded to three digits
    // or percent-encoded. An empty code still gives an address, "/soft/.htm", so a caller that
    // wants none has to check beforehand.
    void channelPage_insertsTheCodeUnchanged_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QString() << QStringLiteral("http://portal.test:81/soft/.htm");
        QTest::newRow("prompt") << QStringLiteral("请输入频道编号")
                                << QStringLiteral("http://portal.test:81/soft/请输入频道编号.htm");
        QTest::newRow("no zeros added") << QStringLiteral("5") << QStringLiteral("http://portal.test:81/soft/5.htm");
        QTest::newRow("blanks kept") << QStringLiteral(" 12 ") << QStringLiteral("http://portal.test:81/soft/ 12 .htm");
    }

    void channelPage_insertsTheCodeUnchanged()
    {
        QFETCH(QString, code);
        QFETCH(QString, url);
        QCOMPARE(channelPage(code, kSettings), url);
    }
};

// This macro makes no application object. The tests here work on table data and strings; one that
// needs an event loop would need another main.
QTEST_APPLESS_MAIN(CatalogueTest)
#include "tst_catalogue.moc"
