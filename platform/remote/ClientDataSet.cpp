/*
 * Opens records from a remote provider into a client dataset and reads the current record through
 * typed fields. Open and Refresh run fetch, then prepare, then install. fetch sends the
 * parameters, coerced to their declared types, through DataSnapConnection::Call. prepare builds
 * columns and order in locals from the persistent fields, or from dynamic fields made from the
 * packet, and throws on any mismatch. install then binds them, so a failed check leaves the bound
 * state untouched. Fields and dataset hold pointers to each other, kept in step by attach, detach
 * and both destructors; m_recNo is a position in index order that m_order maps to a packet row.
 */
#include "remote/ClientDataSet.h"

#include "remote/DataPacket.h"
#include "remote/RemoteErrors.h"
#include "rtl/CharClass.h"
#include "rtl/DateTime.h"
#include "rtl/GbkText.h"
#include "rtl/Process.h"

#include <algorithm>
#include <numeric>

namespace remote {

namespace {

// Records past this size leave enough behind in the heap to be worth handing back.
constexpr std::size_t kLargePacketBytes = std::size_t(4) << 20;

// -1, 0, 1 for the values of rows a and b in one column; nulls first.
int compareCells(const RecordColumns& r, std::size_t col, std::size_t a, std::size_t b) {
    // A null sorts before any value and two nulls are equal: only a null gives -1, only b null
    // gives 1, both null give 0.
    const bool aNull = r.IsNull(a, col), bNull = r.IsNull(b, col);
    if (aNull || bNull)
        return int(bNull) - int(aNull);
    switch (r.Type(col)) {
    case FieldType::Integer: {
        const int32_t x = r.Integer(a, col), y = r.Integer(b, col);
        // (x > y) - (x < y) gives -1, 0 or 1 without the overflow that x - y could reach, for
        // example INT32_MIN against 1.
        return (x > y) - (x < y);
    }
    case FieldType::Float:
    case FieldType::DateTime: {
        const double x = r.Double(a, col), y = r.Double(b, col);
        return (x > y) - (x < y);
    }
    case FieldType::Boolean:
        return int(r.Boolean(a, col)) - int(r.Boolean(b, col));
    // Text, memo and blob cells compare their stored bytes in order, not by any locale.
    default: {
        const int c = r.Text(a, col).compare(r.Text(b, col));
        return (c > 0) - (c < 0);
    }
    }
}

// Splits on ';', trims spaces at both ends of each name and drops empty ones: " a; ;b " gives
// {"a", "b"}, and an empty list gives no names.
std::vector<std::string> splitNames(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t semi = list.find(';', start);
        std::string name = list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        auto first = name.find_first_not_of(' ');
        if (first != std::string::npos)
            names.push_back(name.substr(first, name.find_last_not_of(' ') - first + 1));
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    return names;
}

// The parameter's value as its declared type, so the server sees an integer parameter as an integer
// whatever the host assigned.
rtl::Variant typedValue(const Param& p) {
    const rtl::Variant& v = p.Value;
    // Both an unset and a Null value go to the server as Null, whatever the declared type.
    if (v.IsEmpty() || v.IsNull())
        return rtl::Variant::Null();
    switch (p.DataType) {
    case FieldType::Integer:
        return rtl::Variant(rtl::VarToInteger(v));
    case FieldType::Float:
        return rtl::Variant(rtl::VarToDouble(v));
    case FieldType::Boolean:
        return rtl::Variant(rtl::VarToBool(v));
    case FieldType::DateTime:
        return rtl::Variant::FromDate(rtl::VarToDouble(v));
    default:
        return v;
    }
}

} // namespace

// ---- Connection -----------------------------------------------------------------------------------

DecodedPacket DataSnapConnection::Call(const std::string& provider, const std::string& method,
                                       std::vector<RequestParam> params) {
    if (!message || !channel)
        throw EDataSetError(Text("远程连接缺少消息或通道"));
    Request request{rtl::GbkToUtf8(ServerName), provider, method, std::move(params)};
    DecodedPacket packet;
    {
        const std::string answer = channel->Dispatch(message->EncodeRequest(request), message->ContentType());
        packet = message->DecodeAnswer(answer);
    }
    // The answer, its inflated text and the columns' growth leave the heap's pages resident after a large
    // packet; they go back to the system once the records are out of them.
    if (packet.records.MemoryBytes() > kLargePacketBytes)
        rtl::ReleaseFreeMemory();
    return packet;
}

// ---- Parameters -----------------------------------------------------------------------------------

Param& ParamList::Add(std::string name, FieldType type) {
    // Duplicate names are not refused; lookups return the first parameter whose name matches
    // ignoring ASCII case.
    m_items.push_back(Param{std::move(name), type, {}});
    return m_items.back();
}

Param* ParamList::FindParam(const std::string& name) {
    for (Param& p : m_items)
        if (rtl::EqualsNoCaseAscii(p.Name, name))
            return &p;
    return nullptr;
}

Param& ParamList::ParamByName(const std::string& name) {
    if (Param* p = FindParam(name))
        return *p;
    throw EDataSetError(Text("参数 " + name + " 不存在"));
}

// ---- Fields ---------------------------------------------------------------------------------------

Field::Field(FieldType type, std::string fieldName, int size)
    : m_type(type), m_fieldName(std::move(fieldName)), m_size(size) {}

Field::~Field() {
    if (m_dataSet)
        m_dataSet->detach(this);
}

// Moving a field first detaches it, which closes an open dataset that has persistent fields; if
// attach then throws because the target is open, the field belongs to no dataset.
void Field::SetDataSet(ClientDataSet* dataSet) {
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->detach(this);
    if (dataSet)
        dataSet->attach(this);
}

// Maps the dataset's position to a packet row. With an index, m_order {2, 0, 1} and m_recNo 0 give
// row 2; without one, m_recNo is the row.
const RecordColumns& Field::records(std::size_t& row) const {
    if (!m_dataSet || !m_dataSet->m_active)
        throw EDataSetError(Text("数据集未打开，不能读取字段 " + m_fieldName));
    const ClientDataSet& d = *m_dataSet;
    if (d.m_packet.records.RowCount() == 0)
        throw EDataSetError(Text("数据集 " + d.DataSetName() + " 没有当前记录"));
    row = d.m_order.empty() ? d.m_recNo : d.m_order[d.m_recNo];
    return d.m_packet.records;
}

bool Field::IsNull() const {
    std::size_t row = 0;
    return records(row).IsNull(row, m_column);
}

rtl::Variant Field::AsVariant() const {
    std::size_t row = 0;
    const RecordColumns& r = records(row);
    // Strings are stored as UTF-8: String and Memo become GBK variants, WideString becomes wide,
    // and Blob bytes pass unchanged.
    if (r.IsNull(row, m_column))
        return rtl::Variant::Null();
    switch (m_type) {
    case FieldType::Integer:
        return rtl::Variant(r.Integer(row, m_column));
    case FieldType::Float:
        return rtl::Variant(r.Double(row, m_column));
    case FieldType::Boolean:
        return rtl::Variant(r.Boolean(row, m_column));
    case FieldType::DateTime:
        return rtl::Variant::FromDate(r.Double(row, m_column));
    case FieldType::WideString:
        return rtl::Variant(rtl::Utf8ToWide(r.Text(row, m_column)));
    case FieldType::String:
    case FieldType::Memo:
        return rtl::Variant(rtl::Utf8ToGbk(r.Text(row, m_column)));
    case FieldType::Blob:
        return rtl::Variant(std::string(r.Text(row, m_column)));
    }
    // Reached only for a type value outside the listed cases; it gives an empty variant.
    return {};
}

int32_t Field::AsInteger() const {
    std::size_t row = 0;
    const RecordColumns& r = records(row);
    if (r.IsNull(row, m_column))
        return 0;
    // The stored type is read directly; any other type goes through AsVariant and the platform's
    // variant conversion.
    if (m_type == FieldType::Integer)
        return r.Integer(row, m_column);
    return rtl::VarToInteger(AsVariant());
}

double Field::AsFloat() const {
    std::size_t row = 0;
    const RecordColumns& r = records(row);
    if (r.IsNull(row, m_column))
        return 0;
    if (m_type == FieldType::Float || m_type == FieldType::DateTime)
        return r.Double(row, m_column);
    return rtl::VarToDouble(AsVariant());
}

bool Field::AsBoolean() const {
    std::size_t row = 0;
    const RecordColumns& r = records(row);
    if (r.IsNull(row, m_column))
        return false;
    if (m_type == FieldType::Boolean)
        return r.Boolean(row, m_column);
    return rtl::VarToBool(AsVariant());
}

rtl::TDateTime Field::AsDateTime() const {
    std::size_t row = 0;
    const RecordColumns& r = records(row);
    if (r.IsNull(row, m_column))
        return 0;
    // A Float counts as a day number too and an Integer as whole days; any other type throws
    // rather than parse text.
    if (m_type == FieldType::DateTime || m_type == FieldType::Float)
        return r.Double(row, m_column);
    if (m_type == FieldType::Integer)
        return r.Integer(row, m_column);
    throw EDataSetError(Text("字段 " + m_fieldName + " 不能作为日期时间读取"));
}

rtl::AnsiString Field::AsString() const {
    std::size_t row = 0;
    const RecordColumns& r = records(row);
    if (r.IsNull(row, m_column))
        return {};
    switch (m_type) {
    case FieldType::WideString:
    case FieldType::String:
    case FieldType::Memo:
        return rtl::Utf8ToGbk(r.Text(row, m_column));
    case FieldType::Blob:
        return rtl::AnsiString(r.Text(row, m_column));
    case FieldType::DateTime:
        // A DateTime is formatted directly instead of going through its variant.
        return rtl::DateTimeToStr(r.Double(row, m_column));
    default:
        return rtl::VarToStr(AsVariant());
    }
}

rtl::WideString Field::AsWideString() const {
    std::size_t row = 0;
    const RecordColumns& r = records(row);
    if (r.IsNull(row, m_column))
        return {};
    if (m_type == FieldType::WideString || m_type == FieldType::String || m_type == FieldType::Memo)
        return rtl::Utf8ToWide(r.Text(row, m_column));
    // Non-text types take their GBK string and widen it.
    return rtl::GbkToWide(AsString());
}

std::string Field::AsBytes() const {
    std::size_t row = 0;
    const RecordColumns& r = records(row);
    if (r.IsNull(row, m_column))
        return {};
    if (m_type == FieldType::Blob)
        return std::string(r.Text(row, m_column));
    // Text types give their GBK bytes from AsString, not the stored UTF-8.
    return AsString();
}

// ---- Dataset --------------------------------------------------------------------------------------

ClientDataSet::~ClientDataSet() {
    // Persistent fields are not owned here; clearing their back pointers keeps their destructors
    // from reaching into a freed dataset. Dynamic fields, freed with m_dynamic after this body,
    // also find null and skip detach.
    for (Field* f : m_fields)
        f->m_dataSet = nullptr;
}

void ClientDataSet::attach(Field* field) {
    // Fields are bound to columns at open, so they can only be added while closed.
    if (m_active)
        throw EDataSetError(Text("数据集 " + DataSetName() + " 已打开，不能增加字段"));
    m_fields.push_back(field);
    field->m_dataSet = this;
}

void ClientDataSet::detach(Field* field) {
    auto it = std::find(m_fields.begin(), m_fields.end(), field);
    if (it != m_fields.end())
        m_fields.erase(it);
    field->m_dataSet = nullptr;
    // Records no longer line up with a field that went away.
    if (m_active && m_dynamic.empty())
        Close();
}

Field* ClientDataSet::FindField(const std::string& name) const {
    for (Field* f : m_fields)
        if (rtl::EqualsNoCaseAscii(f->FieldName(), name))
            return f;
    return nullptr;
}

Field& ClientDataSet::FieldByName(const std::string& name) const {
    if (Field* f = FindField(name))
        return *f;
    throw EDataSetError(Text("数据集 " + DataSetName() + " 中没有字段 " + name));
}

DecodedPacket ClientDataSet::fetch() const {
    if (!RemoteServer)
        throw EDataSetError(Text("数据集 " + DataSetName() + " 没有指定远程服务器"));
    if (ProviderName.empty())
        throw EDataSetError(Text("数据集 " + DataSetName() + " 没有指定数据提供者"));
    std::vector<RequestParam> params;
    for (const Param& p : Params.Items())
        params.push_back({p.Name, typedValue(p)});
    // Every open and refresh calls the provider's GetRecords method.
    return RemoteServer->Call(ProviderName, "GetRecords", std::move(params));
}

void ClientDataSet::prepare(DecodedPacket& packet, std::vector<std::unique_ptr<Field>>& dynamic,
                            std::vector<std::size_t>& columns, std::vector<uint32_t>& order) const {
    const std::string name = DataSetName();
    std::vector<Field*> fields = m_fields;
    // Dynamic fields are made afresh when there are no persistent fields or the current ones are
    // themselves dynamic, as on Refresh, so a changed column set from the server is picked up.
    if (m_fields.empty() || !m_dynamic.empty()) {
        fields.clear();
        for (const FieldDesc& d : packet.fields) {
            dynamic.push_back(std::make_unique<Field>(d.type, d.name, d.size));
            dynamic.back()->Required = d.required;
            dynamic.back()->ReadOnly = d.readOnly;
            fields.push_back(dynamic.back().get());
        }
    }
    columns.clear();
    // Each field must match a packet field by name, ignoring ASCII case, and by exact type. For
    // example, fields {B, A} against packet fields {A, B, C} give columns {1, 0}.
    for (Field* f : fields) {
        auto it = std::find_if(packet.fields.begin(), packet.fields.end(), [&](const FieldDesc& d) {
            return rtl::EqualsNoCaseAscii(d.name, f->FieldName());
        });
        if (it == packet.fields.end())
            throw EFieldMismatch(
                Text("数据集 " + name + " 的字段 " + f->FieldName() + " 不在服务器返回的数据中"), name,
                f->FieldName());
        if (it->type != f->DataType())
            throw EFieldMismatch(Text("数据集 " + name + " 的字段 " + f->FieldName() + " 类型不符：应为 " +
                                      FieldTypeName(f->DataType()) + "，服务器返回 " +
                                      FieldTypeName(it->type)),
                                 name, f->FieldName());
        columns.push_back(std::size_t(it - packet.fields.begin()));
    }
    // Every record is checked for required values before anything is bound; the message counts
    // records from 1.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i]->Required)
            continue;
        for (std::size_t r = 0; r < packet.records.RowCount(); ++r)
            if (packet.records.IsNull(r, columns[i]))
                throw ERequiredValueMissing(Text("数据集 " + name + " 的第 " + std::to_string(r + 1) +
                                                 " 条记录缺少必填字段 " + fields[i]->FieldName() + " 的值"),
                                            name, fields[i]->FieldName());
    }
    std::vector<std::pair<std::size_t, FieldType>> keys;
    // Index names are looked up among the packet's fields, not the dataset's, so an index may use
    // a column no field shows.
    for (const std::string& key : splitNames(IndexFieldNames)) {
        auto it = std::find_if(packet.fields.begin(), packet.fields.end(),
                               [&](const FieldDesc& d) { return rtl::EqualsNoCaseAscii(d.name, key); });
        if (it == packet.fields.end())
            throw EFieldMismatch(Text("数据集 " + name + " 的索引字段 " + key + " 不在服务器返回的数据中"),
                                 name, key);
        keys.emplace_back(std::size_t(it - packet.fields.begin()), it->type);
    }
    order.clear();
    // Without index fields, order stays empty and rows keep the server's order.
    if (keys.empty())
        return;
    order.resize(packet.records.RowCount());
    std::iota(order.begin(), order.end(), uint32_t{0});
    // The first unequal key decides; stable_sort keeps ties in server order. For one key with
    // values {3, null, 3}, the order becomes {1, 0, 2}.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        for (auto [col, type] : keys)
            if (int c = compareCells(packet.records, col, a, b))
                return c < 0;
        return false;
    });
}

void ClientDataSet::install(DecodedPacket&& packet, std::vector<std::unique_ptr<Field>>&& dynamic,
                            const std::vector<std::size_t>& columns, std::vector<uint32_t>&& order) {
    // Old dynamic fields are unhooked without the Close that detach would trigger; persistent
    // fields stay and only their columns change.
    if (!dynamic.empty()) {
        for (auto& f : m_dynamic)
            detachQuietly(f.get());
        m_dynamic = std::move(dynamic);
        for (auto& f : m_dynamic) {
            m_fields.push_back(f.get());
            f->m_dataSet = this;
        }
    }
    // columns lines up with m_fields because prepare built it from the same fields in the same
    // order.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->m_column = columns[i];
    m_packet = std::move(packet);
    m_order = std::move(order);
    m_active = true;
}

// Unlike detach it never closes the dataset; Close and install reset the records themselves.
void ClientDataSet::detachQuietly(Field* field) {
    auto it = std::find(m_fields.begin(), m_fields.end(), field);
    if (it != m_fields.end())
        m_fields.erase(it);
    field->m_dataSet = nullptr;
}

void ClientDataSet::Open() {
    if (m_active)
        return;
    DecodedPacket packet = fetch();
    std::vector<std::unique_ptr<Field>> dynamic;
    std::vector<std::size_t> columns;
    std::vector<uint32_t> order;
    prepare(packet, dynamic, columns, order);
    install(std::move(packet), std::move(dynamic), columns, std::move(order));
    // First sets Eof at once when the packet has no records.
    First();
}

void ClientDataSet::Close() {
    if (!m_active && m_dynamic.empty())
        return;
    m_active = false;
    m_packet = {};
    m_order = {};
    // Dynamic fields are destroyed here, so pointers to them taken while open must not be used
    // after Close.
    for (auto& f : m_dynamic)
        detachQuietly(f.get());
    m_dynamic.clear();
    m_recNo = 0;
    m_eof = true;
}

void ClientDataSet::Refresh() {
    if (!m_active)
        throw EDataSetError(Text("数据集 " + DataSetName() + " 未打开，不能刷新"));
    DecodedPacket packet = fetch();
    std::vector<std::unique_ptr<Field>> dynamic;
    std::vector<std::size_t> columns;
    std::vector<uint32_t> order;
    prepare(packet, dynamic, columns, order);
    std::size_t keep = m_recNo;
    install(std::move(packet), std::move(dynamic), columns, std::move(order));
    const std::size_t rows = m_packet.records.RowCount();
    // The position is kept and clipped to the new last record: m_recNo 9 with 4 rows back becomes
    // 3, and with no rows it is 0 and Eof. It keeps the index, not the same record.
    m_recNo = rows == 0 ? 0 : std::min(keep, rows - 1);
    m_eof = rows == 0;
}

void ClientDataSet::First() {
    m_recNo = 0;
    m_eof = !m_active || m_packet.records.RowCount() == 0;
}

void ClientDataSet::Next() {
    if (!m_active)
        throw EDataSetError(Text("数据集 " + DataSetName() + " 未打开"));
    // Moving past the last record leaves m_recNo on it and only sets Eof, so fields still read
    // that record.
    if (m_recNo + 1 < m_packet.records.RowCount())
        ++m_recNo;
    else
        m_eof = true;
}

bool ClientDataSet::Eof() const {
    // A closed dataset is always at Eof, whatever m_eof holds.
    return !m_active || m_eof;
}

int ClientDataSet::RecordCount() const {
    return m_active ? int(m_packet.records.RowCount()) : 0;
}

} // namespace remote
