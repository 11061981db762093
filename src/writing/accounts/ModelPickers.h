#pragma once

#include "controls/Page.h"
#include "service/Map.h"

#include <QList>
#include <QVariant>

#include <qcoro/qcorotask.h>

class Form;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SelectField;

// The model picker ("选择GPT"): one text-generation account. Its entries keep
// each account's record as the service sent it, with the label the drop-down
// shows ("name", " - " and the alias) in "title". The choice of a ready
// account is remembered in "text_select_gpt" (the record without "api").
class GptModelDialog : public Page
{
    Q_OBJECT
public:
    explicit GptModelDialog(QWidget *parent = nullptr);

    void opened() override;

    qint64 apiId() const { return m_apiId; }
    const QList<Map> &items() const { return m_items; }
    SelectField *modelSelect() const { return m_select; }
    QPushButton *submitButton() const { return m_submit; }
    QToolButton *closeButton() const { return m_closeButton; }

    // The drop-down's choice (the item's id as text).
    QCoro::Task<void> choose(const QString &idText);
    void submit();

private:
    QCoro::Task<void> load();
    void rebuild();

    qint64 m_apiId = 0;
    QList<Map> m_items;
    Form *m_form = nullptr;
    QVBoxLayout *m_rowHolder = nullptr;
    SelectField *m_select = nullptr;
    QPushButton *m_submit = nullptr;
    QToolButton *m_closeButton = nullptr;
};

// The translator picker ("翻译文章"): a translation account and the source and
// target languages; closes with TranslateSettings {"api_name", "lan_from", "lan_to"}.
class TranslateDialog : public Page
{
    Q_OBJECT
public:
    explicit TranslateDialog(QWidget *parent = nullptr);

    void opened() override;

    const Map &form() const { return m_formMap; }
    const QList<Map> &accounts() const { return m_accounts; }
    // The chips in list order.
    QList<QPushButton *> chips() const { return m_chips; }
    SelectField *fromSelect() const { return m_from; }
    SelectField *toSelect() const { return m_to; }
    QPushButton *translateButton() const { return m_translate; }
    QToolButton *closeButton() const { return m_closeButton; }

    QCoro::Task<void> tapChip(int index);
    void submit();

private:
    QCoro::Task<void> load();
    void rebuild();
    void setApiName(const QString &name);

    Map m_formMap;
    QList<Map> m_accounts;
    QVariantList m_fromList;
    QVariantList m_toList;
    Form *m_form = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QList<QPushButton *> m_chips;
    SelectField *m_from = nullptr;
    SelectField *m_to = nullptr;
    QPushButton *m_translate = nullptr;
    QToolButton *m_closeButton = nullptr;
};

// Opens the model picker; completes with {"api_id": id} or an invalid QVariant.
QCoro::Task<QVariant> showGptModelDialog(QWidget *context);
// Opens the translator picker; completes with TranslateSettings or an invalid QVariant.
QCoro::Task<QVariant> showTranslateDialog(QWidget *context);
