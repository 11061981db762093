// The picture loader: which address a record's "image" names, which addresses
// it fetches, one request for a picture several screens wait for, the cache,
// and receivers that are gone before the picture arrives.

#include "support/ScriptedService.h"
#include "support/UiHelpers.h"

#include "controls/ImageLoader.h"
#include "controls/PictureBox.h"
#include "service/AppSettings.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QtTest>

// Covers the static address rules first, then the shared loader against a scripted service. The
// two data-driven tests need no service. The last test is one long sequence, because its steps
// count requests from the same starting number and rely on what earlier steps left in the cache.
class TestImageLoader final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A trailing slash on the base and a missing one on the path both come out as exactly one
    // slash. A full address ignores the base, and no image gives an empty address, not the bare
    // base.
    void resolve_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("service path") << "/static/app/3.png" << "http://127.0.0.1:4000" << "http://127.0.0.1:4000/static/app/3.png";
        QTest::newRow("base with slash") << "/static/a.png" << "http://127.0.0.1:4000/" << "http://127.0.0.1:4000/static/a.png";
        QTest::newRow("path without slash") << "static/a.png" << "http://127.0.0.1:4000" << "http://127.0.0.1:4000/static/a.png";
        QTest::newRow("full address") << "https://cdn.example.test/a.png" << "http://127.0.0.1:4000" << "https://cdn.example.test/a.png";
        QTest::newRow("full address, capitals") << "HTTP://cdn.example.test/a.png" << "http://127.0.0.1:4000" << "http://cdn.example.test/a.png";
        QTest::newRow("none") << "" << "http://127.0.0.1:4000" << "";
    }

    void resolve()
    {
        QFETCH(QString, image);
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(ImageLoader::resolve(image, base), QUrl(expected));
    }

    void onlyWebAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("loadable");
        QTest::newRow("http") << "http://127.0.0.1:4000/static/a.png" << true;
        QTest::newRow("https") << "https://cdn.example.test/a.png" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
        // The scheme alone is not enough: this one is http but names no host.
        QTest::newRow("no host") << "http:///a.png" << false;
        QTest::newRow("empty") << "" << false;
    }

    void onlyWebAddressesAreFetched()
    {
        QFETCH(QString, url);
        QFETCH(bool, loadable);
        QCOMPARE(ImageLoader::isLoadable(QUrl(url)), loadable);
    }

    void oneRequestManyReceivers()
    {
        ScriptedService service;
        // Held back so that all four receivers join one open request, and one of them is deleted,
        // before the picture comes.
        service.replyPath("/static/one.png", ScriptedReply::raw(Ui::pngBytes(Qt::red, QSize(8, 6)), "image/png").delayed(100));
        service.replyPath("/static/broken.png", ScriptedReply::raw("not a picture", "image/png"));
        service.replyPath("/static/missing.png", ScriptedReply::httpStatus(404, "{}"));
        AppSettings::setServiceBaseUrl(service.baseUrl());
        ImageLoader &loader = ImageLoader::instance();
        // Resolved without a base, so the service address has to be set before this.
        const QUrl url = ImageLoader::resolve("/static/one.png");
        QVERIFY(!loader.cached(url));

        PictureBox first;
        PictureBox second;
        auto *gone = new PictureBox;
        QPointer<PictureBox> goneGuard(gone);
        QLabel label;
        // The loader is shared, so requests are counted as a difference from here.
        const int before = loader.requestCount();
        first.setSource(url);
        second.setSource(url);
        gone->setSource(url);
        loader.loadInto(url, &label);
        delete gone;
        QTRY_VERIFY(first.hasPicture());
        QTRY_VERIFY(second.hasPicture());
        QTRY_VERIFY(!label.pixmap().isNull());
        QCOMPARE(loader.requestCount() - before, 1);
        QCOMPARE(first.pixmap().size(), QSize(8, 6));
        QVERIFY(!goneGuard);

        // From the cache at once, without a request.
        PictureBox third;
        third.setSource(url);
        // Checked without waiting: setSource has to deliver a cached picture before it returns.
        QVERIFY(third.hasPicture());
        QCOMPARE(loader.requestCount() - before, 1);

        // Nothing for a picture that cannot be read or is not there; asked again, it is fetched again.
        for (const char *path : {"/static/broken.png", "/static/missing.png"}) {
            PictureBox box;
            const QUrl bad = ImageLoader::resolve(path);
            // Made anew in each round and before the source is set, so it counts from 0 and misses
            // no early signal.
            QSignalSpy failed(&loader, &ImageLoader::failed);
            box.setSource(bad);
            QTRY_COMPARE(failed.size(), 1);
            QVERIFY(!box.hasPicture());
            QVERIFY(!loader.cached(bad));
        }
        // One for the first picture and one for each failing path: 1 + 2 = 3.
        QCOMPARE(loader.requestCount() - before, 3);

        // An address that is not fetched sends nothing.
        PictureBox local;
        local.setSource(QUrl("file:///etc/hostname"));
        // A request that must not happen cannot be waited for, so the event loop runs for a while
        // before the count is read.
        QTest::qWait(50);
        QVERIFY(!local.hasPicture());
        QCOMPARE(loader.requestCount() - before, 3);
    }
};

QTEST_MAIN(TestImageLoader)
#include "tst_image_loader.moc"
