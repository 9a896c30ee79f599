#pragma once
// The connection to a named server and the client datasets that open records from its providers.

#include "remote/Records.h"
#include "remote/Transport.h"
#include "rtl/QuorlExport.h"
#include "rtl/Variant.h"

#include <memory>
#include <string>
#include <vector>

namespace remote {

class ClientDataSet;

// Names the server object on the application server and pairs a message with a channel.
class QUORL_API DataSnapConnection {
public:
    virtual ~DataSnapConnection() = default;
    std::string ServerName; // GBK, as the host sets it
    Message* message = nullptr;
    Channel* channel = nullptr;

    // One call of `method` on `provider` with the parameters. EDataSetError when message or channel is
    // missing; otherwise whatever the channel and the message raise.
    DecodedPacket Call(const std::string& provider, const std::string& method,
                       std::vector<RequestParam> params);
};

// An input parameter sent with each open.
struct QUORL_API Param {
    std::string Name;
    FieldType DataType = FieldType::Integer;
    rtl::Variant Value; // Empty until the host sets it; sent as Null then
};

class QUORL_API ParamList {
public:
    Param& Add(std::string name, FieldType type);
    Param* FindParam(const std::string& name);
    // EDataSetError "参数 <name> 不存在" when missing.
    Param& ParamByName(const std::string& name);
    int Count() const { return int(m_items.size()); }
    Param& operator[](int index) { return m_items.at(std::size_t(index)); }
    const std::vector<Param>& Items() const { return m_items; }

private:
    std::vector<Param> m_items;
};

struct QUORL_API FieldDef {
    std::string Name;
    FieldType DataType = FieldType::Integer;
    int Size = 0;
    bool Required = false;
};

struct QUORL_API IndexDef {
    std::string Name;
    std::string Fields; // field names separated by ';'
};

// A field of a dataset: its definition and typed access to the current record's value. A persistent field
// is made by its owner and attached with SetDataSet; freeing it detaches it.
class QUORL_API Field {
public:
    Field(FieldType type, std::string fieldName, int size = 0);
    virtual ~Field();
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const std::string& FieldName() const { return m_fieldName; }
    FieldType DataType() const { return m_type; }
    int Size() const { return m_size; }
    bool Required = false;
    bool ReadOnly = false;

    void SetDataSet(ClientDataSet* dataSet);
    ClientDataSet* DataSet() const { return m_dataSet; }

    // Reading the current record; EDataSetError when the dataset is closed or empty. A null value reads as
    // 0, "", false or no bytes; conversions follow the platform's variant rules (EVariantTypeCastError).
    bool IsNull() const;
    int32_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    rtl::TDateTime AsDateTime() const;
    rtl::AnsiString AsString() const; // GBK
    rtl::WideString AsWideString() const;
    std::string AsBytes() const;    // blob bytes, or the text's GBK bytes
    rtl::Variant AsVariant() const; // Null for a null value

private:
    friend class ClientDataSet;
    // The records and the current record's row in them; EDataSetError when there is none.
    const RecordColumns& records(std::size_t& row) const;

    FieldType m_type;
    std::string m_fieldName;
    int m_size;
    ClientDataSet* m_dataSet = nullptr;
    std::size_t m_column = 0; // in the open packet
};

class QUORL_API ClientDataSet {
public:
    ClientDataSet() = default;
    virtual ~ClientDataSet();
    ClientDataSet(const ClientDataSet&) = delete;
    ClientDataSet& operator=(const ClientDataSet&) = delete;

    // The name errors give for this dataset.
    virtual std::string DataSetName() const { return m_name; }
    void SetDataSetName(std::string name) { m_name = std::move(name); }

    std::string ProviderName;
    DataSnapConnection* RemoteServer = nullptr;
    ParamList Params;
    std::vector<FieldDef> FieldDefs;
    std::vector<IndexDef> IndexDefs;
    // Records are ordered by these fields (';' between names), ascending, nulls first; equal keys keep the
    // server's order.
    std::string IndexFieldNames;

    // Fetches the provider's records with the parameters. On any error the dataset stays closed:
    // the channel's and the message's errors, EFieldMismatch, ERequiredValueMissing.
    void Open();
    void Close();
    // Fetches again with the current parameters; on error the records already open stay as they were.
    void Refresh();
    bool Active() const { return m_active; }
    void SetActive(bool active) { active ? Open() : Close(); }

    void First();
    void Next();
    bool Eof() const;
    bool Bof() const { return m_recNo == 0; }
    int RecordCount() const; // 0 when closed
    int RecNo() const { return m_active && m_packet.records.RowCount() > 0 ? int(m_recNo) + 1 : 0; }

    int FieldCount() const { return int(m_fields.size()); }
    Field& Fields(int index) const { return *m_fields.at(std::size_t(index)); }
    Field* FindField(const std::string& name) const;
    // EDataSetError "数据集 X 中没有字段 Y" when missing.
    Field& FieldByName(const std::string& name) const;

private:
    friend class Field;
    void attach(Field* field);
    void detach(Field* field);
    DecodedPacket fetch() const;
    // Checks the packet against the fields and orders its records; binds nothing on error.
    void prepare(DecodedPacket& packet, std::vector<std::unique_ptr<Field>>& dynamic,
                 std::vector<std::size_t>& columns, std::vector<uint32_t>& order) const;
    void detachQuietly(Field* field);
    void install(DecodedPacket&& packet, std::vector<std::unique_ptr<Field>>&& dynamic,
                 const std::vector<std::size_t>& columns, std::vector<uint32_t>&& order);

    std::string m_name;
    std::vector<Field*> m_fields;                  // persistent fields first, in attach order
    std::vector<std::unique_ptr<Field>> m_dynamic; // made from the packet when there are no persistent ones
    DecodedPacket m_packet;
    std::vector<uint32_t> m_order; // the records' rows in index order; empty for the server's order
    bool m_active = false;
    std::size_t m_recNo = 0;
    bool m_eof = true;
};

} // namespace remote
