#pragma once

#include "service/Map.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The user accounts of the local service. Each wrapper sends one method
// through the service client and gives back the decoded reply ("code", "msg"
// and the method's own keys).

// "admin.login" with "username", "password" and "version" = appVersion().
// On code 0 the result is the decrypted "data" object (the sign-in result:
// "access_token", "uni_key", "admin", ...) with "code" 0; when "data" is
// missing or does not decrypt to a JSON object it is the reply with "code"
// -102 and "msg" "系统错误102". Any other code: the reply itself.
QCoro::Task<Map> loginAdmin(QString username, QString password);
// Takes a successful result of loginAdmin as the session of the run: its
// "access_token" goes to the preference store, the session key is taken
// from "uni_key" and "admin" becomes the current user. False, with the user
// left as it was, when "uni_key" holds no session key.
bool takeSignIn(const Map &result);

// "admin.get": "admin" is the user whose password can be reset.
QCoro::Task<Map> getAdmin();

// "captcha.forget.send" with "username": "to" names where the code went.
QCoro::Task<Map> sendForgetCaptcha(QString username);

// "admin.forget" with "username", "password" (the new one) and "code" (the
// code from the e-mail).
QCoro::Task<Map> resetAdminPassword(QString username, QString password, QString code);

// "admin.search": "admin_list" holds the users, their "password" encrypted
// with the session key.
QCoro::Task<Map> searchAdmins();

// "admin.update" with "admin_id", "username", "password" and "email".
QCoro::Task<Map> updateAdmin(qint64 adminId, QString username, QString password, QString email);

// "admin.add" with "username", "password" and "email".
QCoro::Task<Map> addAdmin(QString username, QString password, QString email);
