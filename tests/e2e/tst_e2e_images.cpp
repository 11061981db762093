// The image library against the real moorcell, as an operator uses it: an
// album created on the album page, three pictures and a text file dropped on
// it with keywords (the text file is refused, the pictures are listed with
// their keywords), a keyword search, a picture deleted, and
// the album page again with the last import as its cover, drawn from the
// service.

#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "content/images/ImageAlbumPage.h"
#include "content/images/ImageDialogs.h"
#include "content/images/ImageListPage.h"
#include "content/images/ImageTiles.h"
#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "controls/PictureBox.h"
#include "controls/TextHelpers.h"
#include "service/Preferences.h"
#include "shell/PageFrame.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using Kind = OverlayState::Kind;

namespace {

constexpr int ServiceWaitMs = 15000;

const QString Username = QStringLiteral("ops");
const QString Password = QStringLiteral("Passw0rd!x");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QList<qint64> idsOf(const QList<Map> &records)
{
    QList<qint64> ids;
    for (const Map &record : records)
        ids.append(record.integer("id"));
    return ids;
}

} // namespace

class TestE2eImages final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;

    template<typename T>
    static T *top(const Ui::TestApp &app)
    {
        T *found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = qobject_cast<T *>(app.topPage())) != nullptr; }, ServiceWaitMs);
        return found;
    }

    template<typename T>
    static T *topDialog(const Ui::TestApp &app)
    {
        T *found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = qobject_cast<T *>(app.topDialog())) != nullptr; }, ServiceWaitMs);
        QTest::qWait(0);
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase() { m_service.stop(); }

    void createImportSearchDeleteAndCover()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList paths{dir.filePath("red.png"), dir.filePath("green.png"), dir.filePath("notes.txt"),
                                dir.filePath("blue.png")};
        QVERIFY(writeFile(paths[0], Ui::pngBytes(Qt::red, QSize(30, 20))));
        QVERIFY(writeFile(paths[1], Ui::pngBytes(Qt::green, QSize(30, 20))));
        QVERIFY(writeFile(paths[2], "not a picture\n"));
        QVERIFY(writeFile(paths[3], Ui::pngBytes(Qt::blue, QSize(30, 20))));

        Ui::TestApp app;
        appPreferences().setText("access_token", m_token);
        app.open(QStringLiteral("/image"));
        QPointer<ImageAlbumPage> albums = top<ImageAlbumPage>(app);
        QVERIFY(albums);
        QTRY_VERIFY_WITH_TIMEOUT(!isOverlayShown() && albums->emptyView()->isVisible(), ServiceWaitMs);

        // A new album, first in the grid, without a cover.
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("albumCreateButton"), albums)));
        QPointer<AlbumDialog> create = topDialog<AlbumDialog>(app);
        QVERIFY(create);
        QVERIFY(Ui::typeText(create->nameField(), QStringLiteral("宠物")));
        QVERIFY(Ui::click(create->submitButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!create && albums->tiles().size() == 1 && !isOverlayShown(), ServiceWaitMs);
        const Map album = albums->albums().first();
        QCOMPARE(album.text("name"), QStringLiteral("宠物"));
        QCOMPARE(album.text("thumbnail"), QString());
        QVERIFY(albums->tiles()[0]->findChild<TilePicture *>()->placeholder());

        // Its images: none yet.
        QVERIFY(Ui::click(albums->tiles()[0]->findChild<TapArea *>(QStringLiteral("albumCard"))));
        QPointer<ImageListPage> list = top<ImageListPage>(app);
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(!isOverlayShown() && list->emptyView()->isVisible(), ServiceWaitMs);

        // Drop three pictures and a text file, marked 猫,狗: the text file is refused.
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("imageImportButton"), list)));
        ImageDropDialog *drop = topDialog<ImageDropDialog>(app);
        QVERIFY(drop);
        drop->dropZone()->dropFiles(paths);
        QPointer<ImageKeywordsDialog> keywords = topDialog<ImageKeywordsDialog>(app);
        QVERIFY(keywords);
        keywords->textField()->setText(QStringLiteral("猫，狗"));
        QVERIFY(Ui::click(keywords->submitButton()));
        QTRY_COMPARE_WITH_TIMEOUT(list->progressText(), QStringLiteral("已导入3张图片"), ServiceWaitMs);
        QCOMPARE(Ui::overlay().kind, Kind::Error);
        QCOMPARE(Ui::overlay().text, QStringLiteral("文件 notes.txt 不是PNG、JPEG、GIF或WebP图片"));
        Ui::tapOverlay();
        QVERIFY(Ui::waitForOverlayGone());
        QCOMPARE(list->images().size(), 3);
        QCOMPARE(list->total(), 3);
        const Map last = list->lastImage();
        QCOMPARE(list->images().first(), last);
        for (const Map &record : list->images())
            QCOMPARE(record.list("keywords"), (QVariantList{"猫", "狗"}));
        // The pictures come from the service.
        QTRY_VERIFY_WITH_TIMEOUT(list->tileOf(last.integer("id"))
                                     && list->tileOf(last.integer("id"))->findChild<PictureBox *>()->hasPicture(),
                                 ServiceWaitMs);
        Ui::saveShot(app.window(), QStringLiteral("e2e-image-list"));

        // The list again from the service: newest first.
        const QList<qint64> imported = idsOf(list->images());

        // A search in the album: "猫" finds all three; "猫 鱼" none.
        QVERIFY(Ui::typeText(list->searchField(), QStringLiteral("猫")));
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("imageSearchButton"), list)));
        QTRY_COMPARE_WITH_TIMEOUT(idsOf(list->images()), imported, ServiceWaitMs);
        QCOMPARE(list->total(), 3);

        // Delete the oldest picture: the count goes down by one.
        const qint64 oldest = imported.last();
        QTRY_VERIFY(list->tileOf(oldest));
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("imageDeleteBadge"), list->tileOf(oldest))));
        QTRY_VERIFY(currentAlert());
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_COMPARE_WITH_TIMEOUT(list->images().size(), 2, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QCOMPARE(list->countLine()->text(), QStringLiteral("共发现 2 张图片 已导入3张图片"));
        QVERIFY(Ui::typeText(list->searchField(), QStringLiteral("猫 鱼")));
        QVERIFY(Ui::click(Ui::findByName(QStringLiteral("imageSearchButton"), list)));
        QTRY_VERIFY_WITH_TIMEOUT(list->images().isEmpty() && list->emptyView()->isVisible(), ServiceWaitMs);
        QCOMPARE(list->total(), 0);

        // Back: the album's cover is the last import, drawn from the service.
        QVERIFY(Ui::click(list->frame()->backButton()));
        QTRY_COMPARE(top<ImageAlbumPage>(app), albums.data());
        QTRY_COMPARE(albums->albums().first().text("thumbnail"), last.text("path"));
        QTRY_VERIFY_WITH_TIMEOUT(albums->tiles().size() == 1
                                     && albums->tiles()[0]->findChild<PictureBox *>()
                                     && albums->tiles()[0]->findChild<PictureBox *>()->hasPicture(),
                                 ServiceWaitMs);
        Ui::saveShot(app.window(), QStringLiteral("e2e-image-albums"));

        // The service agrees: the album opened anew has that cover.
        app.open(QStringLiteral("/image"));
        albums = top<ImageAlbumPage>(app);
        QTRY_VERIFY_WITH_TIMEOUT(albums && !isOverlayShown() && albums->albums().size() == 1, ServiceWaitMs);
        QCOMPARE(albums->albums().first().text("thumbnail"), last.text("path"));
    }
};

QTEST_MAIN(TestE2eImages)
#include "tst_e2e_images.moc"
