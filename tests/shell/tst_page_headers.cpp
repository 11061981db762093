// The search fields of the page headers: every page that has one shows it
// as high as the others (its entry 28 pixels high), in the middle of the
// header row.

#include "support/UiHelpers.h"

#include "controls/FormControls.h"
#include "controls/Page.h"
#include "shell/PageFrame.h"
#include "shell/RouteTable.h"
#include "shell/WindowTitleBar.h"

#include <QLineEdit>
#include <QtTest>

#include <memory>

class TestPageHeaders final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Ui::applyTheme(); }

    void searchFieldsAreOneHeight_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("hint");
        QTest::newRow("sites") << "/site/web" << "搜索网站域名、标题...";
        QTest::newRow("servers") << "/site/host" << "搜索服务器IP、别名...";
        QTest::newRow("articles") << "/article" << "搜索文章关键词...";
        QTest::newRow("keyword library") << "/keyword" << "搜索关键词...";
        QTest::newRow("keyword list") << "/article/keyword/list" << "搜索关键词...";
        QTest::newRow("image library") << "/image" << "关键词搜索图片...";
        QTest::newRow("image list") << "/article/image/list" << "关键词搜索图片...";
        QTest::newRow("code library") << "/code" << "关键词搜索代码...";
        QTest::newRow("code list") << "/article/code/list" << "关键词搜索代码...";
        QTest::newRow("site codes") << "/code/web" << "搜索网站域名、标题...";
        QTest::newRow("publish tasks") << "/article/publish" << "输入关键词、域名...";
    }

    void searchFieldsAreOneHeight()
    {
        QFETCH(QString, route);
        QFETCH(QString, hint);
        // The page alone in a window of the application's size: no navigator
        // opens it, so it sends nothing.
        auto window = std::make_unique<QWidget>();
        window->resize(1024, 750);
        Page *page = generateRoute(route, std::nullopt);
        QVERIFY(page);
        page->setParent(window.get());
        page->setGeometry(window->rect());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        auto *frame = page->findChild<PageFrame *>();
        QVERIFY(frame);
        AppTextField *found = nullptr;
        for (QWidget *action : frame->actions()) {
            QList<AppTextField *> fields = action->findChildren<AppTextField *>();
            if (auto *field = qobject_cast<AppTextField *>(action))
                fields.prepend(field);
            for (AppTextField *field : fields) {
                if (field->lineEdit() && field->lineEdit()->placeholderText() == hint)
                    found = field;
            }
        }
        QVERIFY2(found, qPrintable(hint));
        QTRY_VERIFY(found->isVisible());
        QCOMPARE(found->lineEdit()->height(), 28);
        QCOMPARE(found->lineEdit()->accessibleName(), hint);
        // The field sits in the middle of the header row.
        QWidget *header = frame->headerRow();
        const int top = found->mapTo(header, QPoint(0, 0)).y();
        QVERIFY2(qAbs(top - (header->height() - found->height()) / 2) <= 1, qPrintable(QString::number(top)));
        Ui::saveShot(window.get(), QStringLiteral("header-search%1").arg(QString(route).replace(QLatin1Char('/'), QLatin1Char('-'))));
    }
};

QTEST_MAIN(TestPageHeaders)
#include "tst_page_headers.moc"
