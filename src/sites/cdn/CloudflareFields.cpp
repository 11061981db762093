/*
 * Builds the labelled entries and the token link, so that each form using them looks and behaves
 * alike. The caller fills the options with value, form and validator, this code adds the fixed
 * parts and moves the options into the fields, and the caller keeps the returned pointers.
 */
#include "sites/cdn/CloudflareFields.h"

#include "controls/TextHelpers.h"
#include "controls/Theme.h"
#include "sites/cdn/CdnApi.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr int LabelWidth = 70;

// The label has a fixed width and the field takes the remaining width through its stretch of 1, so
// the entries of both rows start at the same position.
AppTextField *addRow(QVBoxLayout *column, QWidget *parent, const QString &label, AppTextFieldOptions options)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    QWidget *text = boldText(label);
    text->setParent(parent);
    text->setFixedWidth(LabelWidth);
    line->addWidget(text);
    auto *field = new AppTextField(std::move(options), parent);
    // The entry's name is its hint; the label tells what it holds.
    field->editor()->setAccessibleDescription(label);
    line->addWidget(field, 1);
    column->addLayout(line);
    return field;
}

} // namespace

CloudflareFields addCloudflareFields(QVBoxLayout *column, QWidget *parent, AppTextFieldOptions account,
                                     AppTextFieldOptions key)
{
    CloudflareFields fields;
    // Written over the caller's options, so a hint or masking set there has no effect.
    account.hint = QStringLiteral("请输入Cloudflare邮箱账号");
    account.obscure = false;
    fields.account = addRow(column, parent, QStringLiteral("账号"), std::move(account));
    fields.account->setObjectName(QStringLiteral("cloudflareAccountField"));
    key.hint = QStringLiteral("请输入Global API Key");
    key.obscure = true;
    fields.key = addRow(column, parent, QStringLiteral("API密钥"), std::move(key));
    fields.key->setObjectName(QStringLiteral("cloudflareKeyField"));
    return fields;
}

QWidget *cdnTokenLink(QWidget *parent)
{
    TextOptions options;
    options.color = Theme::Accent;
    options.maxLines = 1;
    // Starts the coroutine and drops its task: the tap does not wait for the browser.
    options.onTap = [] { openCdnTokenPage(); };
    QWidget *link = greyText(QStringLiteral("没有API密钥？去获取"), options);
    link->setObjectName(QStringLiteral("cdnTokenLink"));
    link->setParent(parent);
    return link;
}
