#pragma once
// Many dealers of one shape, for tests and benches that need a large answer: SQL that fills the dealers
// table of a sample database with IDs 4 to `last`.
#include <string>

inline std::string ManyDealersSql(int last, bool postgres) {
    return "WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(last) +
           ") INSERT INTO dealers SELECT "
           "i, 'JX' || i, '华美家具' || i, '北京华美家具经销部第' || i || '分部', 1 + i % 3, "
           "'张伟', '010-88886666', NULL, "
           "'北京市朝阳区建国路' || i || '号', '100022', 'www.huamei.cn', NULL, "
           "'中国工商银行北京分行', '6222000011112222', "
           "'91110105MA01', i * 1.5, 2500.25, 7500.25, 50000, " +
           std::string(postgres ? "i % 2 = 1" : "i % 2") +
           ", '老客户', 0, NULL, "
           "45292.5 + i, 1 + i % 2, 46022, "
           "'一年后续签', '{\"折扣\":0.95}' FROM n";
}
