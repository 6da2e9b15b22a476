// SPDX-License-Identifier: MIT
// The order Page Down and Page Up walk through the catalogue, and what the viewer watched: channel
// rows only, wrapping round, the row last chosen where codes repeat, the first row of a typed code.
#include "catalogue/catalogue.h"
#include "catalogue/channel_order.h"

#include <QTest>

#include <algorithm>

using tivora::catalogue::ChannelChoice;
using tivora::catalogue::ChannelHistory;

namespace {

// One step of the viewer's: a row chosen in the tree, a code typed, or the pane leaving channels.
struct Step {
    // The expected outcome of a step depends on its kind: Row reads only row, Code reads only
    // code, and Elsewhere and Back read neither field.
    enum Kind { Row, Code, Elsewhere, Back } kind = Row;
    int row = -1;
    QString code;
};

Step row(int r) { return {Step::Row, r, {}}; }
Step code(const char* c) { return {Step::Code, -1, QString::fromLatin1(c)}; }
Step elsewhere() { return {Step::Elsewhere, -1, {}}; }
Step back() { return {Step::Back, -1, {}}; }

}  // namespace

// A test data column of QList<Step> needs Step known to Qt's meta-type system. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)

class ChannelOrderTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each data row gives a starting row and the rows one step down and one step up from it. The
    // start need not be a channel row itself: heads, link leaves and -1 also have neighbours.
    void pageDownAndUp_walkChannelRowsOnly_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        QTest::newRow("inside a category") << 2 << 3 << 1;
        // Row 22 is the link leaf, so down from 21 lands on 23, while up from 21 is the plain
        // neighbour 20.
        QTest::newRow("over the link leaf url.SopCast频道组") << 21 << 23 << 20;
        QTest::newRow("from the link leaf itself") << 22 << 23 << 21;
        QTest::newRow("over the head 体育频道(93)") << 23 << 25 << 21;
        QTest::newRow("from a head") << 24 << 25 << 23;
        // Rows 891 to 896 are passed over in one step: 890 goes down to 897, and in the next case
        // 897 goes up to 890.
        QTest::newRow("over six link leaves down") << 890 << 897 << 889;
        QTest::newRow("over six link leaves up") << 897 << 898 << 890;
        // Two heads in a row, 601 and 602, lie between the channels 600 and 603.
        QTest::newRow("into a region under two heads") << 600 << 603 << 599;
        QTest::newRow("the last channel wraps round to the first") << 935 << 1 << 934;
        QTest::newRow("the first channel wraps round to the last") << 1 << 2 << 935;
        // Row 937 lies behind the last channel, 935. Down therefore wraps to row 1, while up finds
        // 935 without wrapping.
        QTest::newRow("the trailing head and link leaves") << 937 << 1 << 935;
        // With -1 for no row, down enters at the first channel and up enters at the last.
        QTest::newRow("no row yet") << -1 << 1 << 935;
    }

    void pageDownAndUp_walkChannelRowsOnly()
    {
        QFETCH(int, from);
        QFETCH(int, next);
        QFETCH(int, previous);
        QCOMPARE(tivora::catalogue::nextChannelRow(from), next);
        QCOMPARE(tivora::catalogue::previousChannelRow(from), previous);
    }

    void everyChannelRow_isReachedOnceAroundTheTree()
    {
        // The count comes from the kind of each row, not from the walking functions, so it is an
        // independent measure for both walks below.
        int channels = 0;
        for (int r = 0; r < tivora::catalogue::ChannelCatalogue::size(); ++r)
            channels += tivora::catalogue::ChannelCatalogue::kind(r) == tivora::catalogue::ItemKind::ChannelLeaf;
        QList<int> down{tivora::catalogue::nextChannelRow(-1)};
        // The walk ends when the next step would close the circle. The size limit ends it too if
        // it circles without meeting the first row again; the list then holds channels + 1 rows
        // and the size check fails.
        while (down.size() <= channels && tivora::catalogue::nextChannelRow(down.back()) != down.front())
            down.append(tivora::catalogue::nextChannelRow(down.back()));
        QCOMPARE(down.size(), channels);
        // Ascending order from the first channel shows that the walk follows the tree from top to
        // bottom and wraps only at its end.
        QVERIFY(std::is_sorted(down.cbegin(), down.cend()));
        QList<int> up{tivora::catalogue::previousChannelRow(-1)};
        while (up.size() <= channels && tivora::catalogue::previousChannelRow(up.back()) != up.front())
            up.append(tivora::catalogue::previousChannelRow(up.back()));
        // The upward walk starts at the last channel, so it has to be reversed before it can match
        // the downward one. Equality shows that both directions visit the same rows in the same
        // order.
        std::reverse(up.begin(), up.end());
        QCOMPARE(up, down);
    }

    void codes_nameTheirFirstRow_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        // Code 513 stands at row 1 and again at row 603; a typed code has to give the lower one.
        // The name is the title without its leading code and dot.
        QTest::newRow("513, under hot channels before Hong Kong")
            << QStringLiteral("513") << 1 << QStringLiteral("513.凤凰卫视中文台(UUS)")
            << QStringLiteral("凤凰卫视中文台(UUS)");
        QTest::newRow("005 of three") << QStringLiteral("005") << 29 << QStringLiteral("005.CCTV5(REG高清)")
                                      << QStringLiteral("CCTV5(REG高清)");
        // Codes are matched as typed, without padding: 5 does not find 005. An unknown code keeps
        // row -1, shows the bare code as its title and has an empty name.
        QTest::newRow("5 is no code of the tree") << QStringLiteral("5") << -1 << QStringLiteral("5") << QString();
        QTest::newRow("999 is none") << QStringLiteral("999") << -1 << QStringLiteral("999") << QString();
        QTest::newRow("nothing") << QString() << -1 << QString() << QString();
    }

    void codes_nameTheirFirstRow()
    {
        QFETCH(QString, code);
        QFETCH(int, row);
        QFETCH(QString, title);
        QFETCH(QString, name);
        const ChannelChoice choice = tivora::catalogue::choiceOfCode(code);
        QCOMPARE(choice.row, row);
        QCOMPARE(tivora::catalogue::titleOf(choice), title);
        QCOMPARE(tivora::catalogue::nameOf(choice), name);
    }

    void history_followsWhatTheViewerChose_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        QTest::newRow("nothing chosen") << QList<Step>{} << QString() << -1 << QString() << 1 << 935;
        // Rows 1 and 603 share the code 513 but count as two choices, so 513 is both current and
        // before. The neighbours 604 and 600 are those of row 603, not of row 1.
        QTest::newRow("513 under Hong Kong goes on from there")
            << QList<Step>{row(1), row(603)} << QStringLiteral("513") << 603 << QStringLiteral("513") << 604 << 600;
        QTest::newRow("513 typed is the first 513")
            << QList<Step>{row(603), code("513")} << QStringLiteral("513") << 1 << QStringLiteral("513") << 2 << 935;
        // Code 999 becomes current with row -1, yet next and previous still count from row 30,
        // giving 31 and 29.
        QTest::newRow("a code the tree lacks keeps the row last chosen")
            << QList<Step>{row(30), code("999")} << QStringLiteral("999") << -1 << QStringLiteral("006") << 31 << 29;
        // Going back swaps the two: 513 is current again and 217 becomes the one before, which is
        // why a second back in the next case returns to 217.
        QTest::newRow("back, and back again")
            << QList<Step>{row(1), row(16), back()} << QStringLiteral("513") << 1 << QStringLiteral("217") << 2 << 935;
        QTest::newRow("back twice is where it was") << QList<Step>{row(1), row(16), back(), back()}
                                                    << QStringLiteral("217") << 16 << QStringLiteral("513") << 17 << 15;
        QTest::newRow("back to a row chosen among duplicates")
            << QList<Step>{row(603), row(16), back()} << QStringLiteral("513") << 603 << QStringLiteral("217") << 604
            << 600;
        // Choosing row 16 twice must not push 217 into before; otherwise back would lead to the
        // channel already showing.
        QTest::newRow("the same channel again changes nothing")
            << QList<Step>{row(1), row(16), row(16)} << QStringLiteral("217") << 16 << QStringLiteral("513") << 17
            << 15;
        // Leaving channels empties current and moves 217 into before, but the walk still goes on
        // from row 16.
        QTest::newRow("a page that is no channel")
            << QList<Step>{row(1), row(16), elsewhere()} << QString() << -1 << QStringLiteral("217") << 17 << 15;
        // Nothing was current when back was chosen, so before keeps 513 instead of becoming empty.
        QTest::newRow("back from a page that is no channel")
            << QList<Step>{row(1), elsewhere(), back()} << QStringLiteral("513") << 1 << QStringLiteral("513") << 2
            << 935;
    }

    void history_followsWhatTheViewerChose()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, current);
        QFETCH(int, currentRow);
        QFETCH(QString, before);
        QFETCH(int, next);
        QFETCH(int, previous);
        ChannelHistory history;
        for (const Step& step : steps) {
            switch (step.kind) {
            case Step::Row:
                history.watch(tivora::catalogue::choiceOfRow(step.row));
                break;
            case Step::Code:
                history.watch(tivora::catalogue::choiceOfCode(step.code));
                break;
            case Step::Elsewhere:
                history.leaveChannels();
                break;
            case Step::Back:
                // Back is no operation of its own: the earlier choice is watched again, and that
                // makes the present one the new before.
                history.watch(history.before());
                break;
            }
        }
        QCOMPARE(history.current().code, current);
        // The row is compared as well as the code, since 513 alone would not tell row 1 from row
        // 603.
        QCOMPARE(history.current().row, currentRow);
        QCOMPARE(history.before().code, before);
        // Asking for the next channel must not move the history: previous() right after it is
        // still expected to count from the same row.
        QCOMPARE(history.next().row, next);
        QCOMPARE(history.previous().row, previous);
    }
};

QTEST_GUILESS_MAIN(ChannelOrderTest)
#include "tst_channel_order.moc"
