#include "i18n/message_lookup.h"

// Vietnamese messages.
const MessageLookup& messagesVi() {
    static const MessageLookup table(
        "vi", {
                  {"noServer", "Không Có Máy Chủ, Vui Lòng Đăng Nhập Trước!!"},
                  {"updateServerSuccess", "Cập Nhật Máy Chủ Thành Công!!"},
                  {"updateServerFailed", "Cập Nhật Máy Chủ Thất Bại"},
                  {"gettingServer", "Đang Lấy Máy Chủ..."},
                  {"buySubsWeb", "Truy Cập Website"},
                  {"connected", "Đã Kết Nối"},
                  {"loginFailed", "Đăng Nhập Thất Bại"},
                  {"loginSuccess", "Đăng Nhập Thành Công"},
                  {"requiredPass", "Mật khẩu phải có ít nhất 8 ký tự"},
                  {"inputPass", "Vui lòng nhập mật khẩu"},
                  {"inputMail", "Vui lòng nhập email"},
                  {"contactSupport", "Liên hệ hỗ trợ"},
                  {"logoutSuccess", "Đăng Xuất Thành Công!!"},
                  {"close", "Đóng"},
                  {"loading", "Đang Tải"},
              });
    return table;
}
