// Replies written straight from the rows are the same text, character for
// character and key for key, as the same values built as objects and
// stringified: clients match exact characters of a reply.

#include "JsonReply.h"
#include "SessionCrypto.h"
#include "Store.h"
#include "modules/SecretBox.h"
#include "modules/SiteRecords.h"

#include <QTemporaryDir>
#include <QTest>

#include <regex>

namespace {

const std::string sessionKey = "0123456789abcdefGHIJKLMNOPQRSTUV";

// The encrypted passwords differ per call (throw-away characters): each is
// replaced by its decrypted text so that the rest can be compared as it is.
std::string withPasswordsOpened(const std::string &reply)
{
    static const std::regex password("\"password\":\"([^\"]*)\"");
    std::string result;
    auto from = reply.cbegin();
    for (std::sregex_iterator it(reply.begin(), reply.end(), password), end; it != end; ++it) {
        result.append(from, (*it)[0].first);
        const std::string encrypted = (*it)[1].str();
        const auto plain = moorcell::SessionCrypto::decrypt(sessionKey, encrypted);
        result += "\"password\":" + (plain ? moorcell::JsonReply::stringify(*plain) : std::string("?"));
        from = (*it)[0].second;
    }
    result.append(from, reply.cend());
    return result;
}

} // namespace

class ReplyWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void valuesAreWrittenAsStringifyWritesThem_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray("abc");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("Chinese") << QByteArray("香港 服务器");
        QTest::newRow("quote, backslash and slash") << QByteArray("a\"b\\c/d");
        QTest::newRow("control characters") << QByteArray("\b\f\n\r\t\a\v\x01\x1f\x7f");
        QTest::newRow("emoji") << QByteArray("\xf0\x9f\x98\x80 x");
    }

    void valuesAreWrittenAsStringifyWritesThem()
    {
        QFETCH(QByteArray, text);
        const std::string value = text.toStdString();

        Poco::JSON::Object::Ptr object = moorcell::JsonReply::object();
        Poco::JSON::Array::Ptr list = moorcell::JsonReply::array();
        list->add(value);
        list->add(Poco::Int64(-9007199254740993));
        list->add(0.1);
        list->add(1e-7);
        list->add(123456789.25);
        list->add(0.0);
        list->add(true);
        list->add(Poco::Dynamic::Var());
        list->add(moorcell::JsonReply::object());
        object->set(value, list);
        object->set("n", Poco::Int64(17));

        std::string written;
        moorcell::JsonReply::Writer writer(written);
        writer.startObject();
        writer.key(value);
        writer.startArray();
        writer.string(value);
        writer.integer(-9007199254740993);
        writer.real(0.1);
        writer.real(1e-7);
        writer.real(123456789.25);
        writer.real(0.0);
        writer.boolean(true);
        writer.null();
        writer.startObject();
        writer.endObject();
        writer.endArray();
        writer.key("n");
        writer.integer(17);
        writer.endObject();
        QCOMPARE(QByteArray::fromStdString(written), QByteArray::fromStdString(moorcell::JsonReply::stringify(object)));
    }

    void streamedReplyLeadsWithCodeAndMessage()
    {
        moorcell::JsonReply::Stream stream;
        stream.writer().key("list");
        stream.writer().startArray();
        stream.writer().endArray();
        Poco::JSON::Object::Ptr payload = moorcell::JsonReply::object();
        payload->set("list", moorcell::JsonReply::array());
        QCOMPARE(QByteArray::fromStdString(stream.finish()),
                 QByteArray::fromStdString(moorcell::JsonReply::text(0, "操作成功", payload)));
    }

    // Every column as the store may hold it: odd texts, stored configs that
    // are complete, partial, in another key order, empty or not JSON at all.
    void hostListMatchesTheObjectForm()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        moorcell::Store store(dir.path().toStdString());
        moorcell::SecretBox secrets(dir.path().toStdString());

        const std::vector<std::string> configs = {
            "",
            "{}",
            "not json",
            R"({"fail2Ban":{"status":true,"cc":true}})",
            R"({"z":1,"a":"x/y","fail2Ban":{"web_new":true,"status":false,"scan":true,"cc":false,"web_old":true}})",
            R"([1,2])",
        };
        const std::vector<std::string> texts = {"web-01", "香港 \"主\" \\ /", "", "tab\there\n", "\x01"};
        for (int i = 0; i < 30; ++i) {
            moorcell::HostRow host;
            host.name = texts[i % texts.size()] + std::to_string(i);
            host.port = 22 + i;
            host.user = texts[(i + 1) % texts.size()];
            host.password = i % 4 == 0 ? std::string() : "p/w\"" + std::to_string(i) + "密码";
            host.sshId = i;
            host.alias = texts[(i + 2) % texts.size()];
            host.panelName = "installed";
            host.btUsername = texts[(i + 3) % texts.size()];
            host.btStatus = i % 2;
            host.cpu = i * 3;
            host.mem = i * 0.37;
            host.os = "Debian " + std::to_string(i);
            host.createTime = 1700000000 + i;
            host.upTime = 1700000100 + i;
            const std::int64_t id = moorcell::SiteRecords::insertHost(store, secrets, host);
            std::string config = configs[i % configs.size()];
            store.transaction([&](Poco::Data::Session &session) {
                using namespace Poco::Data::Keywords;
                Poco::Int64 hostId = id;
                session << "UPDATE hosts SET config = ? WHERE id = ?", use(config), use(hostId), now;
                return 0;
            });
        }

        for (const std::string keyword : {"", "web", "香港", "%", "none"}) {
            Poco::JSON::Array::Ptr list = moorcell::JsonReply::array();
            for (const moorcell::HostRow &host : moorcell::SiteRecords::searchHosts(store, secrets, keyword))
                list->add(moorcell::SiteRecords::hostObject(host, sessionKey));
            const std::string built = moorcell::JsonReply::stringify(list);

            std::string written;
            moorcell::JsonReply::Writer writer(written);
            moorcell::SiteRecords::writeHosts(store, secrets, keyword, sessionKey, writer);

            QVERIFY(built.size() > 2 || keyword == "none" || keyword == "%");
            // The stored passwords were opened, not lost on both sides.
            if (keyword.empty()) {
                const std::string opened = "\"password\":\"p/w\\\"1密码\"";
                QVERIFY(withPasswordsOpened(written).find(opened) != std::string::npos);
            }
            QCOMPARE(QByteArray::fromStdString(withPasswordsOpened(written)),
                     QByteArray::fromStdString(withPasswordsOpened(built)));
        }
    }
};

QTEST_GUILESS_MAIN(ReplyWriterTest)
#include "tst_reply_writer.moc"
