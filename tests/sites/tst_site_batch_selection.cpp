// The batch selection of the site list: how ticking, unticking and the
// select-all mode change it, and what it puts into each batch request and
// into the argument map of the batch pages.

#include "service/LocalServiceClient.h"
#include "sites/SiteBatchSelection.h"

#include <QTest>

// Replays short tick and untick scripts on SiteBatchSelection and compares the resulting state,
// request fields and page arguments with expected tables. Each slot with a "_data" partner runs
// once per table row and reads its columns with QFETCH. A script goes through run(), filtered()
// adds a filter on top, toRequest() makes the ordered map, and wire() flattens that map into the
// form fields sent to the service. The slots share no state, as each builds its own selection. The
// metatype declaration lets a selection be a table column itself.
Q_DECLARE_METATYPE(SiteBatchSelection)

namespace {

// Runs a script of operations: "on"/"off" switch select-all, "t<id>" ticks, "u<id>" unticks.
SiteBatchSelection run(const QString &script)
{
    // An empty script leaves the default selection, because the split skips empty parts. "on u5"
    // becomes setCheckAll(true) and then untick(5), the number being what follows the letter.
    SiteBatchSelection selection;
    for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The whole words are compared first, then the one-letter prefixes. A step that matches
        // none aborts the run, so a mistyped script cannot pass as a step without effect.
        if (step == QLatin1String("on"))
            selection.setCheckAll(true);
        else if (step == QLatin1String("off"))
            selection.setCheckAll(false);
        else if (step.startsWith(QLatin1Char('t')))
            selection.tick(step.mid(1).toLongLong());
        else if (step.startsWith(QLatin1Char('u')))
            selection.untick(step.mid(1).toLongLong());
        else
            qFatal("bad step %s", qPrintable(step));
    }
    return selection;
}

// The form fields a request map turns into, as "name=value".
QStringList wire(const Map &request)
{
    // A name may occur several times, once for each list element, so the result is a list and
    // keeps the order of the fields. A null value has an empty text and comes out as "gid=".
    QStringList out;
    for (const auto &[name, value] : LocalServiceClient::formFields(request))
        out << name + QLatin1Char('=') + value.toString();
    return out;
}

// A selection made on the "installed" tab of group 2, any server, searching "a  b".
SiteBatchSelection filtered(const QString &script)
{
    // The filter is set after the ticks, so the rows built from this also require that the three
    // setters leave the ticked and unticked ids alone. The server is not set and stays null.
    SiteBatchSelection selection = run(script);
    selection.setTap(QStringLiteral("installed"));
    selection.setGid(2);
    selection.setKeyword(QStringLiteral("a  b"));
    return selection;
}

} // namespace

class TestSiteBatchSelection : public QObject
{
    Q_OBJECT

private slots:
    // The script is the input and the other columns are what must hold after its last step.
    // "selected" is checked through isSelected(), separately from the two id lists, because with
    // select-all on the selected sites appear in neither list.
    void rules_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("checkAll");
        QTest::addColumn<QList<qint64>>("checkIds");
        QTest::addColumn<QList<qint64>>("uncheckIds");
        QTest::addColumn<QList<qint64>>("selected"); // among sites 1..6
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("allTicked");

        using L = QList<qint64>;
        // These are the ids that the loop in rules() asks for, so a change of that range must
        // change this list too.
        const L all{1, 2, 3, 4, 5, 6};
        QTest::newRow("nothing") << "" << false << L{} << L{} << L{} << true << false;
        // checkIds keeps the order of ticking, 5 then 3, while "selected" is 3 then 5 because
        // rules() asks for the ids in ascending order.
        QTest::newRow("ticks one by one keep their order") << "t5 t3" << false << L{5, 3} << L{} << L{3, 5}
                                                           << false << false;
        QTest::newRow("ticking twice holds the id once") << "t3 t3" << false << L{3} << L{} << L{3} << false
                                                         << false;
        QTest::newRow("untick with select-all off only drops the id")
            << "t3 t5 u3" << false << L{5} << L{} << L{5} << false << false;
        // With select-all off an untick leaves no trace: id 4 must not land in uncheckIds, and the
        // selection still counts as empty.
        QTest::newRow("untick of an unticked site with select-all off") << "u4" << false << L{} << L{} << L{}
                                                                        << true << false;
        QTest::newRow("select-all selects every site") << "on" << true << L{} << L{} << all << false << true;
        // Select-all is held as a flag plus exceptions. After "on u5" no ticked id is stored, 5 is
        // the one exception, and the selection is neither empty nor shown as all ticked.
        QTest::newRow("untick with select-all on excludes the site")
            << "on u5" << true << L{} << L{5} << L{1, 2, 3, 4, 6} << false << false;
        QTest::newRow("unticking twice holds the id once") << "on u5 u5" << true << L{} << L{5}
                                                           << L{1, 2, 3, 4, 6} << false << false;
        // The exceptions go from 5 to 5, 2 and then, with 5 ticked again, to 2 alone. Id 5 is
        // selected because it is no longer excluded, not because it was added to checkIds.
        QTest::newRow("ticking an excluded site again brings it back with no ticked id")
            << "on u5 u2 t5" << true << L{} << L{2} << L{1, 3, 4, 5, 6} << false << false;
        QTest::newRow("ticking with select-all on leaves the ticked ids empty")
            << "on t2" << true << L{} << L{} << all << false << true;
        QTest::newRow("switching select-all on empties both lists") << "t3 t4 on" << true << L{} << L{} << all
                                                                   << false << true;
        QTest::newRow("switching select-all off empties both lists") << "on u2 off" << false << L{} << L{} << L{}
                                                                    << true << false;
        // The earlier tick of 3 is gone for good: switching on clears it and switching off does
        // not bring it back.
        QTest::newRow("on and off again leaves an empty selection") << "t3 on off" << false << L{} << L{} << L{}
                                                                   << true << false;
        // Setting the flag to the value it already has still clears the exceptions, so
        // setCheckAll() must not return early when nothing changes.
        QTest::newRow("select-all set again empties the unticked ids")
            << "on u5 on" << true << L{} << L{} << all << false << true;
        // The exclusion of 1 ends with select-all, and the later tick of 6 starts a plain list.
        // Ids of one mode must not leak into the other.
        QTest::newRow("ticks after select-all off") << "on u1 off t6" << false << L{6} << L{} << L{6} << false
                                                    << false;
    }

    void rules()
    {
        QFETCH(QString, script);
        QFETCH(bool, checkAll);
        QFETCH(QList<qint64>, checkIds);
        QFETCH(QList<qint64>, uncheckIds);
        QFETCH(QList<qint64>, selected);
        QFETCH(bool, empty);
        QFETCH(bool, allTicked);

        const SiteBatchSelection selection = run(script);
        QCOMPARE(selection.checkAll(), checkAll);
        QCOMPARE(selection.checkIds(), checkIds);
        QCOMPARE(selection.uncheckIds(), uncheckIds);
        QList<qint64> shown;
        // Sites are asked for one by one, as a list view would do it, so the result does not
        // depend on how the ids are stored.
        for (qint64 id = 1; id <= 6; ++id) {
            if (selection.isSelected(id))
                shown << id;
        }
        QCOMPARE(shown, selected);
        QCOMPARE(selection.isEmpty(), empty);
        QCOMPARE(selection.showsAllTicked(), allTicked);
    }

    void setTickedFollowsTheRules()
    {
        // The same object goes through both steps, so the second comparison covers a site that was
        // excluded and then brought back. The expected states come from tick() and untick(), which
        // ties setTicked() to the rules tested above.
        SiteBatchSelection a = run("on");
        a.setTicked(4, false);
        QCOMPARE(a, run("on u4"));
        a.setTicked(4, true);
        QCOMPARE(a, run("on u4 t4"));
    }

    // Which parameters each batch method sends, in order, and how they travel:
    // a null filter value as an empty field, a list as repeated fields, an
    // empty list not at all.
    void batchRequests_data()
    {
        // "keys" and "fields" are separate columns because an empty list keeps its key in the map
        // but yields no form field. With 3 and 4 ticked, uncheck_ids is among the keys and missing
        // from the fields.
        QTest::addColumn<QString>("method");
        QTest::addColumn<SiteBatchSelection>("selection");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("fields");

        const QStringList allKeys{"method", "tap", "gid", "host_id", "keywords", "check_all", "check_ids",
                                  "uncheck_ids"};
        // The search text "a  b" is split at each single space, so its two spaces give three
        // keywords with an empty one in the middle. That empty field is expected and must not be
        // dropped.
        const QStringList filter{"gid=2", "host_id=", "keywords=a", "keywords=", "keywords=b"};
        const SiteBatchSelection ticked = filtered("t3 t4");
        const SiteBatchSelection allBut5 = filtered("on u5");

        // These methods take the same parameters, so each gets the same pair of rows, and addRow()
        // puts the method into the row name to tell them apart.
        for (const char *method :
             {"web.delete", "web.ssl.apply", "code.web.insert", "web.sql.make", "web.sql.run", "web.tdk.make"}) {
            const QString m = QString::fromLatin1(method);
            QTest::addRow("%s, ticked sites", method)
                << m << ticked << allKeys
                << QStringList{"method=" + m, "tap=installed"} + filter
                       + QStringList{"check_all=false", "check_ids=3", "check_ids=4"};
            QTest::addRow("%s, all but one", method)
                << m << allBut5 << allKeys
                << QStringList{"method=" + m, "tap=installed"} + filter
                       + QStringList{"check_all=true", "uncheck_ids=5"};
        }
        QTest::newRow("web.tip.clear sends no tab")
            << "web.tip.clear" << allBut5
            << QStringList{"method", "gid", "host_id", "keywords", "check_all", "check_ids", "uncheck_ids"}
            << QStringList{"method=web.tip.clear"} + filter + QStringList{"check_all=true", "uncheck_ids=5"};
        // This method has no check_all and no uncheck_ids, so the ticked ids are the only part of
        // the selection that can reach it.
        QTest::newRow("web.task.stop sends the filter and the ticked ids")
            << "web.task.stop" << ticked << QStringList{"method", "gid", "host_id", "keywords", "check_ids"}
            << QStringList{"method=web.task.stop"} + filter + QStringList{"check_ids=3", "check_ids=4"};
        // With select-all on checkIds is empty and leaves no field. What goes out is the filter
        // alone, without the select-all flag or the excluded id 5.
        QTest::newRow("web.task.stop with nothing ticked stops every task under the filter")
            << "web.task.stop" << allBut5 << QStringList{"method", "gid", "host_id", "keywords", "check_ids"}
            << QStringList{"method=web.task.stop"} + filter;

        // Unset tab, group and server still travel as empty fields, whereas an unset search text
        // gives an empty keyword list and so no field.
        SiteBatchSelection bare = run("t9");
        QTest::newRow("no filter at all") << "web.delete" << bare << allKeys
                                          << QStringList{"method=web.delete", "tap=", "gid=", "host_id=",
                                                         "check_all=false", "check_ids=9"};
    }

    void batchRequests()
    {
        QFETCH(QString, method);
        QFETCH(SiteBatchSelection, selection);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, fields);

        // The map is compared first, since a key holding an empty list can no longer be seen once
        // wire() has flattened it.
        const Map request = selection.toRequest(method);
        QCOMPARE(request.keys(), keys);
        QCOMPARE(wire(request), fields);
    }

    void nullFilterValuesAreNull()
    {
        // On the wire a null and an empty text look alike, both as "tap=", so the difference has
        // to be checked on the map itself. A single ticked id is still a list.
        const Map request = run("t9").toRequest(QStringLiteral("web.delete"));
        QVERIFY(isNullValue(request.value("tap")));
        QVERIFY(isNullValue(request.value("gid")));
        QVERIFY(isNullValue(request.value("host_id")));
        QCOMPARE(request.list("keywords"), QVariantList{});
        QCOMPARE(request.value("check_ids"), QVariant(QVariantList{qint64(9)}));
    }

    // The method's own parameters go after the selection's, and existing keys stay where they are.
    void writeToAppends()
    {
        // "method" is already there when writeTo() runs and must stay in front without a second
        // entry. The order matters because the form fields follow the order of the keys.
        Map request;
        request.insert("method", QStringLiteral("web.delete"));
        filtered("t3").writeTo(request, SiteBatchSelection::fieldsFor(QStringLiteral("web.delete")));
        request.insert("del_web", true);
        request.insert("del_db", false);
        QCOMPARE(request.keys(), (QStringList{"method", "tap", "gid", "host_id", "keywords", "check_all", "check_ids",
                                              "uncheck_ids", "del_web", "del_db"}));
    }

    // The batch SQL and title/description/keyword pages get the selection with
    // the search text unsplit and the list's own arguments under "arg".
    void routeArguments()
    {
        // The list's arguments hold a "tap" as well. Nesting them under "arg" keeps that one apart
        // from the selection's own "tap".
        const Map listArguments{{"title", QStringLiteral("全部网站")}, {"hide_back_button", true},
                                {"tap", QStringLiteral("installed")}};
        const SiteBatchSelection selection = filtered("on u5 u8");
        const Map arguments = selection.toRouteArguments(listArguments);

        // The page map has no "method", and its "keyword" holds one text where a request has the
        // list "keywords". Empty id lists keep their keys here.
        QCOMPARE(arguments.keys(), (QStringList{"tap", "gid", "host_id", "keyword", "check_all", "check_ids",
                                                "uncheck_ids", "arg"}));
        QCOMPARE(arguments.text("tap"), QStringLiteral("installed"));
        QCOMPARE(arguments.integer("gid"), 2);
        QVERIFY(isNullValue(arguments.value("host_id")));
        QCOMPARE(arguments.text("keyword"), QStringLiteral("a  b"));
        QCOMPARE(arguments.flag("check_all"), true);
        QCOMPARE(arguments.list("check_ids"), QVariantList{});
        QCOMPARE(arguments.list("uncheck_ids"), (QVariantList{qint64(5), qint64(8)}));
        QVERIFY(arguments.map("arg").sameOrder(listArguments));

        // The page rebuilds the same selection and splits the text when it sends.
        const SiteBatchSelection received = SiteBatchSelection::fromArguments(arguments);
        // Nothing may get lost on the way through the map: tab, group, null server, both spaces of
        // the text and the order of the excluded ids must come back equal.
        QCOMPARE(received, selection);
        QCOMPARE(received.toRequest(QStringLiteral("web.sql.make")).list("keywords"),
                 (QVariantList{QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")}));
    }

    void fromListArguments_data()
    {
        QTest::addColumn<Map>("arguments");
        QTest::addColumn<QStringList>("fields");

        // Title and back button mean nothing to the selection and must leave no field in the
        // request.
        QTest::newRow("the site list's default arguments")
            << Map{{"title", QStringLiteral("全部网站")}, {"hide_back_button", true}}
            << QStringList{"method=web.delete", "tap=", "gid=", "host_id=", "check_all=false"};
        // A group given as null ends as the same empty field as a missing one, and "x y" becomes
        // two keyword fields.
        QTest::newRow("a tab, a group given as null, a server and a keyword")
            << Map{{"tap", QStringLiteral("task")}, {"gid", jsonNull()}, {"host_id", qint64(4)},
                   {"keyword", QStringLiteral("x y")}}
            << QStringList{"method=web.delete", "tap=task", "gid=", "host_id=4", "keywords=x", "keywords=y",
                           "check_all=false"};
        // Zero is a value of its own and must not be taken for "no group". An empty keyword counts
        // as no search, so no keyword field is sent.
        QTest::newRow("group 0 is kept as 0")
            << Map{{"gid", qint64(0)}, {"keyword", QStringLiteral("")}}
            << QStringList{"method=web.delete", "tap=", "gid=0", "host_id=", "check_all=false"};
        QTest::newRow("id lists")
            << Map{{"check_all", false}, {"check_ids", QVariantList{qint64(1), qint64(2)}}, {"uncheck_ids", QVariantList{}}}
            << QStringList{"method=web.delete", "tap=", "gid=", "host_id=", "check_all=false", "check_ids=1",
                           "check_ids=2"};
    }

    void fromListArguments()
    {
        QFETCH(Map, arguments);
        QFETCH(QStringList, fields);
        // "web.delete" is used because it sends tab, filter, flag and both id lists, so whatever
        // fromArguments() reads can show up in the fields.
        QCOMPARE(wire(SiteBatchSelection::fromArguments(arguments).toRequest(QStringLiteral("web.delete"))), fields);
    }
};

// No GUI application is created, so the selection and what it uses must work without widgets. The
// moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSiteBatchSelection)
#include "tst_site_batch_selection.moc"
