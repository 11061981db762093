// The write articles dialog against the real moorcell: an aliased text
// account, titles generated in batch, keywords extracted from every title,
// "开始写作" queuing one article per row, and the articles the model writes
// becoming drafts (status 1).

#include "support/MoorcellCalls.h"
#include "support/MoorcellRunner.h"
#include "support/MoorcellSession.h"
#include "support/UiHelpers.h"

#include "controls/Dialogs.h"
#include "controls/FormControls.h"
#include "service/Preferences.h"
#include "service/ServiceReply.h"
#include "writing/write/BatchTitleDialog.h"
#include "writing/write/WriteArticlesDialog.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using Result = std::optional<QList<Map>>;

namespace {

constexpr int ServiceWaitMs = 20000;
const QString Username = QStringLiteral("writer");
const QString Password = QStringLiteral("Passw0rd!w");

} // namespace

class TestE2eWriteArticles final : public QObject
{
    Q_OBJECT

private:
    MoorcellRunner m_service;
    QString m_token;

    Map call(const QString &method, const MoorcellCalls::Fields &fields = {})
    {
        return MoorcellCalls::call(m_service.apiUrl(), method, fields, m_token);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorText()));
        m_token = signInToMoorcell(m_service, Username, Password);
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase() { m_service.stop(); }

    void writeThreeArticles()
    {
        const Map saved = call(QStringLiteral("api.account.save"),
                               {{"id", "0"},
                                {"name", "DeepSeek"},
                                {"type", "text"},
                                {"alias", "写作"},
                                {"sort", ""},
                                {"api", R"({"API_KEY":"sk-deepseek-0000000003","MODEL":"deepseek-chat"})"}});
        QVERIFY2(ServiceReply::ok(saved), qPrintable(ServiceReply::message(saved)));
        const qint64 accountId = saved.map("account").integer("id");

        Ui::TestApp app(Ui::blankPage);
        app.open(QStringLiteral("/"));
        appPreferences().setText("access_token", m_token);
        auto out = std::make_shared<Ui::Outcome<Result>>();
        Ui::track(showWriteArticlesDialog(app.window(), Map()), out);
        WriteArticlesDialog *d = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (d = qobject_cast<WriteArticlesDialog *>(app.topDialog())); }, ServiceWaitMs));
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        d->modelSelect()->choose(QString::number(accountId));
        QTRY_VERIFY_WITH_TIMEOUT(d->languageId() > 0, ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));

        QVERIFY(Ui::click(d->batchTitlesLink()));
        BatchTitleDialog *batch = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (batch = qobject_cast<BatchTitleDialog *>(app.topDialog())); }, ServiceWaitMs));
        batch->instructionField()->setText(QStringLiteral("请根据关键词 咖啡 生成3个英文文章标题"));
        QVERIFY(Ui::click(batch->generateButton()));
        QTRY_VERIFY_WITH_TIMEOUT(!batch->titlesField()->text().isEmpty(), ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        QStringList titles = batch->titlesField()->text().split('\n');
        titles = titles.mid(0, 3);
        batch->titlesField()->textEdit()->setPlainText(titles.join('\n'));
        QVERIFY(Ui::click(batch->submitButton()));
        QTRY_COMPARE(d->rows().size(), titles.size());

        QVERIFY(Ui::click(d->extractLink(0)));
        QTRY_VERIFY(currentAlert());
        auto *box = Ui::findAll<LabeledCheckbox>(currentAlert()).value(0);
        QVERIFY(box);
        box->toggle();
        QVERIFY(answerAlert(currentAlert(), AlertAnswer::Confirm));
        QTRY_VERIFY_WITH_TIMEOUT(!d->rows().last().list("keywords").isEmpty(), ServiceWaitMs);
        QVERIFY(Ui::waitForOverlayGone(ServiceWaitMs));
        Ui::saveShot(app.window(), QStringLiteral("e2e-write-articles"));

        QVERIFY(Ui::click(d->startButton()));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, ServiceWaitMs);
        QVERIFY(out->value);
        QCOMPARE(out->value->size(), titles.size());
        for (const Map &article : *out->value) {
            const qint64 id = article.integer("id");
            QVERIFY(id > 0);
            Map stored;
            QVERIFY(QTest::qWaitFor([&] {
                stored = call(QStringLiteral("article.get"), {{"article_id", QString::number(id)}}).map("article");
                return stored.integer("status") == 1;
            }, ServiceWaitMs));
            QVERIFY(titles.contains(stored.text("title")));
            QVERIFY(!stored.list("keywords").isEmpty());
        }
    }
};

QTEST_MAIN(TestE2eWriteArticles)
#include "tst_e2e_write_articles.moc"
