/*
 * Takes the application from a blank state to a signed-in session against a running service. The
 * service address, key file, configuration, session and secret store are replaced first, since all
 * later calls depend on them. The start-up then runs twice, each time in a test application of its
 * own: without a token before the administrator is added, and with the new token after the login.
 */
#include "support/MoorcellSession.h"

#include "support/MoorcellRunner.h"
#include "support/UiHelpers.h"

#include "controls/Overlay.h"
#include "service/AppSettings.h"
#include "service/Decryption.h"
#include "service/LocalServiceClient.h"
#include "service/Preferences.h"
#include "service/SecretStore.h"
#include "service/ServiceConfig.h"
#include "service/ServiceReply.h"
#include "service/Session.h"
#include "shell/AdminApi.h"
#include "shell/StartupAuth.h"

#include <QFile>
#include <QTest>

namespace {

constexpr int ServiceWaitMs = 15000;

// Runs the start-up authentication of "/" until it has an answer.
bool runStartup(const QString &token)
{
    Ui::TestApp app;
    if (!token.isEmpty())
        appPreferences().setText("access_token", token);
    // Cleared so that the wait below cannot be satisfied by the status of an earlier run.
    startupState() = StartupState{};
    app.open("/");
    return QTest::qWaitFor([] { return startupState().status && !isOverlayShown(); }, ServiceWaitMs);
}

} // namespace

QString signInToMoorcell(const MoorcellRunner &service, const QString &username, const QString &password)
{
    qputenv("TARNWICK_SERVICE_KEY_FILE", QFile::encodeName(service.serviceKeyFile()));
    ServiceKey::forget();
    AppSettings::setServiceBaseUrl(service.baseUrl());
    setServiceConfig({});
    resetSession();
    setStartupRetryDelay(200);
    setAppSecrets(createMemorySecretStore());
    if (!runStartup({}))
        return {};
    Map add{{"method", "admin.add"}, {"username", username}, {"password", password}, {"email", "ops@example.test"}};
    if (!ServiceReply::ok(QCoro::waitFor(callService(add))))
        return {};
    const Map login = QCoro::waitFor(loginAdmin(username, password));
    const QString token = login.text("access_token");
    // The order matters: the second start-up needs the login's token, and the session key is only
    // there once that start-up is through.
    if (!ServiceReply::ok(login) || token.isEmpty() || !runStartup(token) || sessionKey().isEmpty())
        return {};
    return token;
}
