#pragma once

#include <QString>

class MoorcellRunner;

// For end-to-end tests: points the application at a running moorcell (its
// address and its service key file, with a fresh service configuration and
// session), sets up the first administrator through the start-up on "/" and
// signs in as them, then runs the start-up again with the new token so that
// the session and its key are set (sessionKey()). Gives the access token, ""
// when any step failed. A window's end empties the preferences, so a test
// sets appPreferences()' "access_token" again before its calls.
QString signInToMoorcell(const MoorcellRunner &service, const QString &username, const QString &password);
