// The product category and tag pages against the scripted service: the
// opening loads and their empty states, unfolding and folding a card (a
// request at each unfold, none at a fold), the chip labels, the product lists
// the chips open, and failures that keep their toast.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/ElidedLabel.h"
#include "controls/TextHelpers.h"
#include "products/categories/ProductCategoryPage.h"
#include "products/categories/ProductTagPage.h"
#include "products/list/ProductListPage.h"
#include "service/AppSettings.h"
#include "service/Json.h"
#include "service/ServiceConfig.h"
#include "service/Session.h"
#include "shell/PageFrame.h"

#include <QPointer>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

// Each Map is wrapped as one QVariant, so the reply holds a list of objects. An empty input gives
// an empty list, which the empty-state rows rely on.
QVariantList items(const QList<Map> &list)
{
    QVariantList out;
    for (const Map &m : list)
        out.append(QVariant::fromValue(m));
    return out;
}

QString cateReply(const QList<Map> &list)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"cate_list", items(list)}});
}

QString tagReply(const QList<Map> &list)
{
    return Json::stringify(Map{{"code", 0}, {"msg", ""}, {"tag_list", items(list)}});
}

// Code -1 marks the refusal, against code 0 in the two replies above. The message is the text the
// toast is expected to show.
QString failure(const QString &message)
{
    return Json::stringify(Map{{"code", -1}, {"msg", message}});
}

// The uni_key is what a card is looked up by and what goes out as parent_key when it unfolds. Top
// categories carry a null path.
const QList<Map> TopCategories{
    Map{{"id", qint64(1)}, {"name", "服饰"}, {"uni_key", "000001"}, {"path", QVariant::fromValue(nullptr)}},
    Map{{"id", qint64(2)}, {"name", "数码"}, {"uni_key", "000002"}, {"path", QVariant::fromValue(nullptr)}},
};

// Both keys begin with the parent's "000001". The first child has a path, so its chip reads "A > B
// > C"; the second has none, and its chip is the bare name.
const QList<Map> ClothingChildren{
    Map{{"id", qint64(12)}, {"name", "C"}, {"uni_key", "000001000001"}, {"path", QStringList{"A", "B"}}},
    Map{{"id", qint64(13)}, {"name", "裙装"}, {"uni_key", "000001000002"}},
};

// The labels are read from the accessible names of the chips, in the order in which the chips are
// given.
QStringList chipTexts(const QList<QWidget *> &chips)
{
    QStringList out;
    for (QWidget *chip : chips)
        out.append(chip->accessibleName());
    return out;
}

} // namespace

class TestProductCategories final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedService> m_service;
    std::unique_ptr<Ui::TestApp> m_app;

    // Gives null while a page of another type is on top, so a test can poll it until the expected
    // page has arrived.
    template<typename T>
    T *top() const
    {
        return qobject_cast<T *>(m_app->topPage());
    }

    // Returns null when the page does not come up or does not report that it opened in time, so
    // callers check the pointer first. A failed load counts as opened too: the "top" failure case
    // comes through here and then looks at the toast.
    QPointer<ProductCategoryPage> openCategories()
    {
        m_app->open(QStringLiteral("/product/cate"));
        QPointer<ProductCategoryPage> p = top<ProductCategoryPage>();
        if (!p || !QTest::qWaitFor([&] { return p->hasOpened(); }))
            return nullptr;
        return p;
    }

private Q_SLOTS:
    void init()
    {
        // The service comes first because its base URL goes into the settings. The app comes last,
        // when session, configuration and replies are in place, so that no page can ask before its
        // answer is scripted.
        m_service = std::make_unique<ScriptedService>();
        AppSettings::setServiceBaseUrl(m_service->baseUrl());
        resetSession();
        setServiceConfig(Map{{"ready", true}, {"open_product", true}});
        setCurrentAdmin(Map{{"id", qint64(1)}, {"username", "ops"}});
        // One method serves both levels, told apart by parent_key: empty gives the two top
        // categories, "000001" gives the clothing children, and another key such as "000002" gives
        // an empty list.
        m_service->replyWith("product.cate.search", [](const RecordedRequest &r) {
            const QString key = r.field("parent_key");
            if (key.isEmpty())
                return ScriptedReply::json(cateReply(TopCategories));
            return ScriptedReply::json(cateReply(key == QLatin1String("000001") ? ClothingChildren : QList<Map>{}));
        });
        m_service->reply("product.tag.search",
                         tagReply({Map{{"id", qint64(4)}, {"name", "T"}}, Map{{"id", qint64(5)}, {"name", "新品"}}}));
        m_service->reply("product.search", Json::stringify(Map{{"code", 0}, {"product_list", QVariantList{}}, {"total", 0}}));
        m_app = std::make_unique<Ui::TestApp>();
    }

    void cleanup()
    {
        // The app goes before the service it talks to, and the deferred deletes are flushed last
        // so that no widget of this test reaches the next one.
        m_app.reset();
        m_service.reset();
        Ui::flushDeletes();
    }

    void emptyStates_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("no categories") << "/product/cate" << "product.cate.search" << cateReply({}) << "暂无分类";
        QTest::newRow("no tags") << "/product/tag" << "product.tag.search" << tagReply({}) << "暂无标签";
    }

    void emptyStates()
    {
        QFETCH(QString, route);
        QFETCH(QString, method);
        QFETCH(QString, reply);
        QFETCH(QString, text);
        // init() has already scripted a filled reply for this method, so it is forgotten before
        // the empty one is set.
        m_service->forget(method);
        m_service->reply(method, reply);
        m_app->open(route);
        QVERIFY(m_service->waitForRequest(method));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(Ui::findByText(text));
        QVERIFY(m_service->waitForIdle());
        // Once the service is idle, the product methods it saw must be exactly this one. A second
        // load, or a request for the other page's data, would lengthen the list.
        QCOMPARE(m_service->methods().filter(QStringLiteral("product.")), QStringList{method});
        QCOMPARE(m_service->last(method).textFields().first(), (std::pair<QString, QString>{"method", method}));
    }

    void unfoldFoldAndUnfoldAgain()
    {
        QPointer<ProductCategoryPage> p = openCategories();
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(p->frame()->title(), QStringLiteral("商品分类"));
        // The fallback "missing" tells a field that was sent empty from one that was not sent:
        // only the former equals an empty string here.
        QCOMPARE(m_service->last("product.cate.search").field("parent_key", "missing"), QString());
        QVERIFY(p->card("000001") && p->card("000002"));
        QVERIFY(!p->card("000001")->isUnfolded());

        QVERIFY(Ui::click(p->card("000001")));
        // The count includes the opening load: request 1 asked for the top categories, and request
        // 2 is the unfold.
        QVERIFY(m_service->waitForRequest("product.cate.search", 2));
        QCOMPARE(m_service->last("product.cate.search").field("parent_key"), QStringLiteral("000001"));
        QVERIFY(Ui::waitForOverlayGone());
        QVERIFY(p->card("000001")->isUnfolded());
        QCOMPARE(chipTexts(p->card("000001")->chips()), (QStringList{"A > B > C", "裙装"}));
        QVERIFY(!p->card("000002")->isUnfolded());

        // Folding asks nothing; unfolding again asks once more.
        QVERIFY(Ui::click(p->card("000001")));
        // Folding is checked straight after the click, without waiting, since it needs no answer.
        // Card and page must both report it, and the chips must be gone.
        QVERIFY(!p->card("000001")->isUnfolded());
        QVERIFY(!p->isUnfolded("000001"));
        QVERIFY(p->card("000001")->chips().isEmpty());
        QCOMPARE(m_service->count("product.cate.search"), 2);
        QVERIFY(Ui::click(p->card("000001")));
        // Request 3 shows that the children are asked for anew and not taken from the first
        // unfold.
        QVERIFY(m_service->waitForRequest("product.cate.search", 3));
        QCOMPARE(m_service->last("product.cate.search").field("parent_key"), QStringLiteral("000001"));
        QTRY_VERIFY(p->card("000001")->isUnfolded());
        QVERIFY(Ui::waitForOverlayGone());
        Ui::saveShot(m_app->window(), QStringLiteral("product_categories"));
    }

    void chipsOpenNarrowedLists_data()
    {
        // A chip narrows by one id only, and the other goes out as "0": category 12 sends cate_id
        // 12 with tag_id 0, tag 4 the reverse.
        QTest::addColumn<bool>("tags");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cateId");
        QTest::addColumn<QString>("tagId");
        QTest::newRow("category C, id 12") << false << "分类：C" << "12" << "0";
        QTest::newRow("tag T, id 4") << true << "标签：T" << "0" << "4";
    }

    void chipsOpenNarrowedLists()
    {
        QFETCH(bool, tags);
        QFETCH(QString, title);
        QFETCH(QString, cateId);
        QFETCH(QString, tagId);
        // Remembers the very page the chip was clicked on. Comparing it after going back shows
        // that the page was kept and not built again.
        QPointer<Page> origin;
        if (tags) {
            m_app->open(QStringLiteral("/product/tag"));
            QPointer<ProductTagPage> p = top<ProductTagPage>();
            QVERIFY(p);
            QTRY_VERIFY(p->hasOpened());
            QVERIFY(Ui::waitForOverlayGone());
            QCOMPARE(p->frame()->title(), QStringLiteral("商品标签"));
            QCOMPARE(chipTexts(p->chips()), (QStringList{"T", "新品"}));
            Ui::saveShot(m_app->window(), QStringLiteral("product_tags"));
            origin = p.data();
            QVERIFY(Ui::click(p->chips().first()));
        } else {
            QPointer<ProductCategoryPage> p = openCategories();
            QVERIFY(p);
            QVERIFY(Ui::waitForOverlayGone());
            QVERIFY(Ui::click(p->card("000001")));
            QTRY_VERIFY(p->card("000001")->isUnfolded());
            QVERIFY(Ui::waitForOverlayGone());
            origin = p.data();
            QVERIFY(Ui::click(p->card("000001")->chips().first()));
        }
        // The list opens some time after the click, so the top page is polled until its type fits.
        QTRY_VERIFY(top<ProductListPage>());
        QCOMPARE(top<ProductListPage>()->frame()->title(), title);
        QVERIFY(m_service->waitForRequest("product.search"));
        QCOMPARE(m_service->last("product.search").field("cate_id"), cateId);
        QCOMPARE(m_service->last("product.search").field("tag_id"), tagId);
        QVERIFY(Ui::waitForOverlayGone());

        // Back on the page as it was left: an unfolded card stays unfolded, nothing reloads.
        const int before = m_service->requests().size();
        QVERIFY(Ui::click(top<ProductListPage>()->frame()->backButton()));
        QTRY_COMPARE(m_app->topPage(), origin.data());
        if (!tags)
            QVERIFY(qobject_cast<ProductCategoryPage *>(origin.data())->card("000001")->isUnfolded());
        // Waiting for the service to fall idle gives a reload time to show up, so that the equal
        // counts mean something.
        QVERIFY(m_service->waitForIdle());
        QCOMPARE(m_service->requests().size(), before);
    }

    void failuresKeepTheirToast_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("top categories") << "top";
        QTest::newRow("unfold") << "unfold";
        QTest::newRow("tags") << "tags";
    }

    void failuresKeepTheirToast()
    {
        // Each branch fails one load. The first two replace the reply before the page opens, while
        // the unfold case needs a good opening first.
        QFETCH(QString, which);
        if (which == QLatin1String("tags")) {
            m_service->forget("product.tag.search");
            m_service->reply("product.tag.search", failure("标签读取失败"));
            m_app->open(QStringLiteral("/product/tag"));
            QPointer<ProductTagPage> p = top<ProductTagPage>();
            QVERIFY(p);
            QTRY_VERIFY(p->hasOpened());
            // The overlay is read once, after the page has opened, so the error must still be
            // standing when the load is over.
            QCOMPARE(Ui::overlay().kind, Kind::Error);
            QCOMPARE(Ui::overlay().text, QStringLiteral("标签读取失败"));
            QVERIFY(p->emptyView()->isVisible());
            return;
        }
        if (which == QLatin1String("top")) {
            m_service->forget("product.cate.search");
            m_service->reply("product.cate.search", failure("分类读取失败"));
            QPointer<ProductCategoryPage> p = openCategories();
            QVERIFY(p);
            QCOMPARE(Ui::overlay().kind, Kind::Error);
            QCOMPARE(Ui::overlay().text, QStringLiteral("分类读取失败"));
            QVERIFY(p->emptyView()->isVisible());
            QCOMPARE(p->emptyView()->titleLabel()->text(), QStringLiteral("暂无分类"));
            return;
        }
        QPointer<ProductCategoryPage> p = openCategories();
        QVERIFY(p);
        QVERIFY(Ui::waitForOverlayGone());
        // Set only after the top categories have loaded, so the failure falls on the next request,
        // the one for the children.
        m_service->replyOnce("product.cate.search", failure("子分类读取失败"));
        auto toggled = std::make_shared<Ui::Outcome<bool>>();
        // Calls the page directly instead of clicking, which gives the test an outcome to wait
        // for. The first top category is the one with key "000001".
        Ui::track(p->toggleProductCategory(TopCategories.first()), toggled);
        QTRY_VERIFY(toggled->done);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, QStringLiteral("子分类读取失败"));
        // A failed unfold leaves the card folded, not open and empty.
        QVERIFY(!p->card("000001")->isUnfolded());
    }
};

// The pages are widgets, so this test needs the main function that creates an application with a
// GUI.
QTEST_MAIN(TestProductCategories)
#include "tst_product_categories.moc"
