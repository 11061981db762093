#pragma once

#include <Poco/Data/Session.h>

#include <cstdint>

namespace moorcell {

// A record that others refer to by its id: its table, and the refusal for an
// id that names none.
struct Referent
{
    const char *table;
    const char *missing;
};

// The records a write refers to. A check runs on the session it is given:
// call it inside the transaction that writes the reference, so that no
// delete comes between the check and the write (a check on a reader followed
// by a write of its own leaves a reference to a record deleted meanwhile).
namespace References {

inline constexpr Referent siteGroup{"web_groups", "分组不存在"};
inline constexpr Referent keyPair{"ssh_keys", "密钥对不存在"};
inline constexpr Referent server{"hosts", "服务器不存在"};
inline constexpr Referent cdnAccount{"cdn_accounts", "所选的cloudflare账号不存在或已被删除，请重新选择。"};
inline constexpr Referent modelAccount{"api_accounts", "接口账号不存在或已被删除"};
inline constexpr Referent imageAlbum{"image_albums", "相册不存在或已被删除"};
inline constexpr Referent codeGroup{"code_groups", "分组不存在或已被删除"};
inline constexpr Referent keywordGroup{"keyword_groups", "关键词分组不存在"};

bool exists(Poco::Data::Session &session, const Referent &referent, std::int64_t id);

// ApiError(-1, referent.missing) unless the record exists.
void require(Poco::Data::Session &session, const Referent &referent, std::int64_t id);

} // namespace References

} // namespace moorcell
