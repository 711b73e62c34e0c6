#pragma once
// Which rule-set files a download fetches: the missing ones ("保存配置"), or all of them again
// ("更新规则集").

namespace tavorin {

enum class RuleSetRefresh { missing, all };

}  // namespace tavorin
