#include "mcp/request_id_scanner.h"

namespace quill::mcp {

void RequestIdScanner::feed(std::string_view bytes) {
    for (char byte : bytes) onByte(byte);
}

void RequestIdScanner::endMember() {
    if (inIdValue) {
        inIdValue = false;
        if (!idTooLong) lastId = idText;
        idText.clear();
        idTooLong = false;
    }
}

void RequestIdScanner::onByte(char byte) {
    if (!started) {
        if (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n') return;
        started = true;
        isObject = byte == '{';
        if (isObject) {
            depth = 1;
            expectKey = true;
        }
        return;
    }
    if (!isObject || depth == 0) return;
    if (inIdValue && depth == 1 && !inString && (byte == ',' || byte == '}')) {
        endMember();
    } else if (inIdValue) {
        if (idText.size() < maxIdBytes)
            idText.push_back(byte);
        else
            idTooLong = true;
    }
    if (inString) {
        if (inKey && !escaped && byte != '"') {
            if (key.size() < maxKeyBytes)
                key.push_back(byte);
            else
                keyTooLong = true;
        }
        if (escaped) {
            escaped = false;
            if (inKey) keyTooLong = true;  // an escaped key is never taken for "id"
        } else if (byte == '\\') {
            escaped = true;
        } else if (byte == '"') {
            inString = false;
            inKey = false;
        }
        return;
    }
    switch (byte) {
        case '"':
            inString = true;
            if (depth == 1 && expectKey) {
                inKey = true;
                expectKey = false;
                key.clear();
                keyTooLong = false;
            }
            return;
        case ':':
            if (depth == 1 && !keyTooLong) {
                if (key == "id") {
                    inIdValue = true;
                    idText.clear();
                    idTooLong = false;
                }
                if (key == "method") sawMethod = true;
            }
            return;
        case ',':
            if (depth == 1) expectKey = true;
            return;
        case '{':
        case '[':
            ++depth;
            return;
        case '}':
        case ']':
            --depth;
            return;
        default:
            return;
    }
}

std::optional<Json> RequestIdScanner::id() const {
    if (!lastId) return std::nullopt;
    Json value = Json::parse(*lastId, nullptr, false);
    if (value.is_string() || value.is_number_integer()) return value;
    return std::nullopt;
}

}  // namespace quill::mcp
