<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="vi">
<context>
    <name>AboutPage</name>
    <message>
        <source>Giới thiệu</source>
        <translation type="vanished">About</translation>
    </message>
    <message>
        <source>Quay lại</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Thông tin ứng dụng</source>
        <translation>App information</translation>
    </message>
    <message>
        <source>Phiên bản...</source>
        <translation>Version...</translation>
    </message>
    <message>
        <source>Phiên bản </source>
        <translation>Version </translation>
    </message>
    <message>
        <source>LIÊN HỆ &amp; HỖ TRỢ</source>
        <translation>CONTACT &amp; SUPPORT</translation>
    </message>
    <message>
        <source>Hỗ trợ kỹ thuật</source>
        <translation>Technical support</translation>
    </message>
</context>
<context>
    <name>AccountForm</name>
    <message>
        <source>Vui lòng nhập mật khẩu</source>
        <translation>Please enter your password</translation>
    </message>
    <message>
        <source>Mật khẩu tối thiểu 6 ký tự</source>
        <translation>Password must be at least 6 characters</translation>
    </message>
    <message>
        <source>Vui lòng xác nhận mật khẩu</source>
        <translation>Please confirm your password</translation>
    </message>
    <message>
        <source>Mật khẩu xác nhận không khớp</source>
        <translation>Passwords do not match</translation>
    </message>
    <message>
        <source>Vui lòng nhập email</source>
        <translation>Please enter your email</translation>
    </message>
    <message>
        <source>Vui lòng nhập mã xác minh</source>
        <translation>Please enter the verification code</translation>
    </message>
    <message>
        <source>Gửi mã thất bại</source>
        <translation>Could not send the code</translation>
    </message>
</context>
<context>
    <name>AccountSummary</name>
    <message>
        <source>Trọn đời</source>
        <translation>Lifetime</translation>
    </message>
    <message>
        <source>Hết hạn</source>
        <translation>Expired</translation>
    </message>
    <message numerus="yes">
        <source>Còn lại %n ngày</source>
        <translation>
            <numerusform>%n day left</numerusform>
            <numerusform>%n days left</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ApiHelper</name>
    <message>
        <source>Không Có Gói Đăng Ký, Vui Lòng Kiểm Tra Lại !!</source>
        <translation>No Plan Found, Please Check Again!</translation>
    </message>
    <message>
        <source>Tài Khoản Hết Hạn, Vui Lòng Gia Hạn Trước !!</source>
        <translation>Account Expired, Please Renew First!</translation>
    </message>
    <message>
        <source>Thiết bị không hợp lệ hoặc lỗi máy chủ</source>
        <translation>Invalid device or server error</translation>
    </message>
    <message>
        <source>: Không tìm thấy URL</source>
        <translation>: URL not found</translation>
    </message>
</context>
<context>
    <name>ApkUpdateDialog</name>
    <message>
        <source>Chỉ hỗ trợ tải &amp; cài APK trên Android.</source>
        <translation>Downloading and installing the APK is only supported on Android.</translation>
    </message>
    <message>
        <source>Cập nhật ứng dụng</source>
        <translation>Update the app</translation>
    </message>
    <message>
        <source>Phiên bản mới: </source>
        <translation>New version: </translation>
    </message>
    <message>
        <source>Tải file APK và cài đặt trực tiếp.</source>
        <translation>Download the APK file and install it directly.</translation>
    </message>
    <message>
        <source>Chưa tải</source>
        <translation>Not downloaded</translation>
    </message>
    <message>
        <source>Đã tải: </source>
        <translation>Downloaded: </translation>
    </message>
    <message>
        <source>Thử lại</source>
        <translation>Try again</translation>
    </message>
    <message>
        <source>Đóng</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Tải APK</source>
        <translation>Download APK</translation>
    </message>
    <message>
        <source>Mở trang tải về</source>
        <translation>Open the download page</translation>
    </message>
</context>
<context>
    <name>AuthForgotExactV2Page</name>
    <message>
        <source>Lấy lại mật khẩu</source>
        <translation>Reset password</translation>
    </message>
    <message>
        <source>Quay lại đăng nhập</source>
        <translation>Back to sign in</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>Vui lòng nhập email</source>
        <translation>Enter your email</translation>
    </message>
    <message>
        <source>Mã xác minh</source>
        <translation>Verification code</translation>
    </message>
    <message>
        <source>Vui lòng nhập mã xác minh</source>
        <translation>Enter the verification code</translation>
    </message>
    <message>
        <source>Mật khẩu</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Vui lòng nhập mật khẩu</source>
        <translation>Enter your password</translation>
    </message>
    <message>
        <source>Xác nhận mật khẩu</source>
        <translation>Confirm password</translation>
    </message>
    <message>
        <source>Vui lòng xác nhận mật khẩu</source>
        <translation>Re-enter your password</translation>
    </message>
    <message>
        <source>XÁC NHẬN</source>
        <translation>CONFIRM</translation>
    </message>
</context>
<context>
    <name>AuthLoginExactV2Page</name>
    <message>
        <source>Welcome!</source>
        <translation>Welcome!</translation>
    </message>
    <message>
        <source>Đăng nhập để khám phá thế giới của bạn.</source>
        <translation>Sign in to explore your world.</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>Mật khẩu</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Quên mật khẩu?</source>
        <translation>Forgot password?</translation>
    </message>
    <message>
        <source>ĐĂNG NHẬP</source>
        <translation>SIGN IN</translation>
    </message>
    <message>
        <source>Chưa có tài khoản? </source>
        <translation>Don&apos;t have an account? </translation>
    </message>
    <message>
        <source>Đăng ký</source>
        <translation>Sign up</translation>
    </message>
</context>
<context>
    <name>AuthRegisterExactV2Page</name>
    <message>
        <source>Đăng ký tài khoản</source>
        <translation>Sign up</translation>
    </message>
    <message>
        <source>Đã có tài khoản? </source>
        <translation>Already have an account? </translation>
    </message>
    <message>
        <source>Đăng nhập ngay</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>Vui lòng nhập email</source>
        <translation>Enter your email</translation>
    </message>
    <message>
        <source>Mật khẩu</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Vui lòng nhập mật khẩu</source>
        <translation>Enter your password</translation>
    </message>
    <message>
        <source>Xác nhận mật khẩu</source>
        <translation>Confirm password</translation>
    </message>
    <message>
        <source>Vui lòng xác nhận mật khẩu</source>
        <translation>Re-enter your password</translation>
    </message>
    <message>
        <source>Mã mời</source>
        <translation>Invite code</translation>
    </message>
    <message>
        <source>Vui lòng nhập mã mời (không bắt buộc)</source>
        <translation>Enter invite code (optional)</translation>
    </message>
    <message>
        <source>ĐĂNG KÝ</source>
        <translation>SIGN UP</translation>
    </message>
</context>
<context>
    <name>BigHorizontalToggle</name>
    <message>
        <source>Ngắt kết nối</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Kết nối</source>
        <translation>Connect</translation>
    </message>
</context>
<context>
    <name>CircleCloseButton</name>
    <message>
        <source>Đóng</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ConnectionHub</name>
    <message>
        <source>ZiroDer đã dừng bất ngờ. Đã ngắt kết nối.</source>
        <translation>ZiroDer stopped unexpectedly. Disconnected.</translation>
    </message>
</context>
<context>
    <name>ConnectionRequest</name>
    <message>
        <source>Máy chủ đã chọn</source>
        <translation>Chosen server</translation>
    </message>
    <message>
        <source>Máy chủ %1</source>
        <translation>Server %1</translation>
    </message>
</context>
<context>
    <name>DesktopNotifier</name>
    <message>
        <source>Đã kết nối</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>OrvelVPN đã kết nối tự động.</source>
        <translation>OrvelVPN connected automatically.</translation>
    </message>
    <message>
        <source>Mất kết nối</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>Kết nối VPN đã mất. Kill Switch đang chặn lưu lượng cho đến khi bạn kết nối lại.</source>
        <translation>The VPN connection was lost. The kill switch blocks traffic until you reconnect.</translation>
    </message>
    <message>
        <source>Kết nối VPN đã mất. Lưu lượng không còn đi qua VPN.</source>
        <translation>The VPN connection was lost. Traffic no longer goes through the VPN.</translation>
    </message>
</context>
<context>
    <name>DesktopShell</name>
    <message>
        <source>Đã kết nối</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Đang kết nối...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Đang ngắt kết nối...</source>
        <translation>Disconnecting...</translation>
    </message>
    <message>
        <source>Chưa kết nối</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Kết nối</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Ngắt kết nối</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>OrvelVPN vẫn chạy trong khay hệ thống và giữ kết nối. Chọn Thoát ở biểu tượng khay để ngắt kết nối và đóng hẳn.</source>
        <translation>OrvelVPN keeps running in the system tray and stays connected. Choose Quit on the tray icon to disconnect and close it.</translation>
    </message>
    <message>
        <source>Mất kết nối, đã chặn lưu lượng</source>
        <translation>Connection lost, traffic blocked</translation>
    </message>
</context>
<context>
    <name>DesktopTray</name>
    <message>
        <source>Mở cửa sổ</source>
        <translation>Open window</translation>
    </message>
    <message>
        <source>Thoát</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>DialogPay</name>
    <message>
        <source>Chọn Gói Dịch Vụ</source>
        <translation>Choose a Plan</translation>
    </message>
    <message>
        <source>Đang tải danh sách gói...</source>
        <translation>Loading the plans...</translation>
    </message>
    <message>
        <source>/tháng</source>
        <translation>/month</translation>
    </message>
    <message>
        <source>Gia Hạn Hàng Tháng</source>
        <translation>Renewed Monthly</translation>
    </message>
    <message>
        <source>Liên Hệ Admin</source>
        <translation>Contact Admin</translation>
    </message>
    <message>
        <source>Thoát</source>
        <translation>Exit</translation>
    </message>
</context>
<context>
    <name>DialogSwitchPackage</name>
    <message>
        <source>Đổi gói dịch vụ</source>
        <translation>Switch plan</translation>
    </message>
    <message>
        <source>Gói đang dùng quyết định danh sách máy chủ khả dụng.</source>
        <translation>The plan in use decides which servers are available.</translation>
    </message>
    <message>
        <source>Không có gói nào</source>
        <translation>No plans</translation>
    </message>
    <message>
        <source>Đang dùng</source>
        <translation>In use</translation>
    </message>
    <message>
        <source>Lưu lượng </source>
        <translation>Data </translation>
    </message>
    <message>
        <source> GB · Thiết bị </source>
        <translation> GB · Devices </translation>
    </message>
    <message>
        <source>HSD %1</source>
        <translation>Expires %1</translation>
    </message>
    <message>
        <source>HSD Trọn đời</source>
        <translation>Never expires</translation>
    </message>
    <message>
        <source>Chuyển sang gói này</source>
        <translation>Switch to this plan</translation>
    </message>
</context>
<context>
    <name>DnsPresets</name>
    <message>
        <source>Mặc định · Nhanh, ổn định và tương thích rộng</source>
        <translation>Default · Fast, stable and widely compatible</translation>
    </message>
    <message>
        <source>Ưu tiên quyền riêng tư và tốc độ</source>
        <translation>Privacy and speed first</translation>
    </message>
    <message>
        <source>Chặn quảng cáo và trình theo dõi</source>
        <translation>Blocks ads and trackers</translation>
    </message>
    <message>
        <source>Chặn tên miền độc hại và lừa đảo</source>
        <translation>Blocks malicious and phishing domains</translation>
    </message>
</context>
<context>
    <name>DnsSelectorDialog</name>
    <message>
        <source>Chọn DNS</source>
        <translation>Choose DNS</translation>
    </message>
</context>
<context>
    <name>EyeToggle</name>
    <message>
        <source>Hiện mật khẩu</source>
        <translation>Show password</translation>
    </message>
    <message>
        <source>Ẩn mật khẩu</source>
        <translation>Hide password</translation>
    </message>
</context>
<context>
    <name>ForgotController</name>
    <message>
        <source>Gửi</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Gửi (%1s)</source>
        <translation>Send (%1s)</translation>
    </message>
    <message>
        <source>Đã gửi mã xác minh</source>
        <translation>Verification code sent</translation>
    </message>
    <message>
        <source>Đổi mật khẩu thành công</source>
        <translation>Password changed</translation>
    </message>
    <message>
        <source>Đổi mật khẩu thất bại</source>
        <translation>Could not change the password</translation>
    </message>
</context>
<context>
    <name>HomeController</name>
    <message>
        <source>Vui Lòng Chờ 2 Giây...</source>
        <translation>Please Wait 2 Seconds...</translation>
    </message>
    <message>
        <source>Chưa có gói đăng ký, vui lòng mua gói và thử lại !!</source>
        <translation>You have no plan yet, please buy one and try again!</translation>
    </message>
    <message>
        <source>Gói đăng ký đã hết hạn, vui lòng gia hạn và tải lại thông tin !!</source>
        <translation>Your plan has expired, please renew it and reload your details!</translation>
    </message>
    <message>
        <source>Bạn đã hết dung lượng, kết nối có thể bị gián đoạn. Vui lòng mua thêm dung lượng.</source>
        <translation>You are out of data, so the connection may drop. Please buy more data.</translation>
    </message>
    <message>
        <source>Không thể tạo cấu hình: %1</source>
        <translation>Could not build the configuration: %1</translation>
    </message>
    <message>
        <source>Đã bỏ qua %1 máy chủ lỗi. %2</source>
        <translation>Skipped %1 faulty server(s). %2</translation>
    </message>
    <message>
        <source>Đã Hết Đăng Nhập, Vui Lòng Đăng Nhập Lại !!</source>
        <translation>Session Expired, Please Sign In Again!</translation>
    </message>
    <message>
        <source>IP mới</source>
        <translation>New IP</translation>
    </message>
    <message>
        <source>IP thật</source>
        <translation>Real IP</translation>
    </message>
    <message>
        <source>%1 · đang kiểm tra...</source>
        <translation>%1 · checking...</translation>
    </message>
    <message>
        <source>Vui lòng chờ kết nối hoàn tất</source>
        <translation>Please wait for the connection to finish</translation>
    </message>
    <message>
        <source>Hãy ngắt kết nối trước khi đổi máy chủ</source>
        <translation>Disconnect before changing servers</translation>
    </message>
    <message>
        <source>Chế độ mới áp dụng ở lần kết nối tiếp theo</source>
        <translation>The new mode applies from the next connection</translation>
    </message>
    <message>
        <source>Auto Server</source>
        <translation>Auto Server</translation>
    </message>
    <message>
        <source>Tự chọn máy chủ tốt hoặc ngẫu nhiên</source>
        <translation>Picks a good or random server</translation>
    </message>
    <message>
        <source>Đang Kết Nối...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Vui Lòng Chờ...</source>
        <translation>Please Wait...</translation>
    </message>
    <message>
        <source>Đã Ngắt Kết Nối</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>%1 máy chủ · %2</source>
        <translation>%1 servers · %2</translation>
    </message>
    <message>
        <source>Đang kết nối</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Sẵn sàng</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>Vui Lòng Mua 1 Gói Trước !!</source>
        <translation>Please Buy a Plan First!</translation>
    </message>
    <message>
        <source>Đã gỡ chặn. Lưu lượng đi thẳng ra Internet, không qua VPN.</source>
        <translation>Block removed. Traffic now goes straight to the internet, not through the VPN.</translation>
    </message>
    <message>
        <source>Không gỡ được chặn lưu lượng. Vui lòng thử lại.</source>
        <translation>Could not remove the traffic block. Please try again.</translation>
    </message>
    <message>
        <source>Mất Kết Nối</source>
        <translation>Connection Lost</translation>
    </message>
    <message>
        <source>Đang chặn lưu lượng nên không tra được tên máy chủ: kết nối lại bằng địa chỉ của lần kết nối trước, chặn vẫn giữ.</source>
        <translation>Traffic is blocked, so the server&apos;s name cannot be looked up: reconnecting to the address of the last connection; the block stays.</translation>
    </message>
</context>
<context>
    <name>HomeExPage</name>
    <message>
        <source>Cài đặt</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Mua Thêm</source>
        <translation>Buy More</translation>
    </message>
    <message>
        <source>THỜI GIAN</source>
        <translation>TIME</translation>
    </message>
    <message>
        <source>TẢI XUỐNG</source>
        <translation>DOWNLOAD</translation>
    </message>
    <message>
        <source>TẢI LÊN</source>
        <translation>UPLOAD</translation>
    </message>
    <message>
        <source>Cần quyền Administrator</source>
        <translation>Administrator rights required</translation>
    </message>
    <message>
        <source>Chế độ ZiroDer cần quyền Admin để tạo network interface.
Restart ứng dụng với quyền Admin?</source>
        <translation>ZiroDer mode needs admin rights to create a network interface.
Restart the app as admin?</translation>
    </message>
    <message>
        <source>Hủy</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>Chế độ ZiroDer cần quyền Admin để tạo network interface.
Cấp quyền cho ZiroDer? Ứng dụng vẫn chạy với quyền người dùng.</source>
        <translation>ZiroDer mode needs administrator rights to create a network interface.
Authorise ZiroDer? The app itself keeps running with your user&apos;s rights.</translation>
    </message>
    <message>
        <source>Cấp quyền</source>
        <translation>Authorise</translation>
    </message>
    <message>
        <source>Mất kết nối · Đã chặn lưu lượng</source>
        <translation>Connection lost · Traffic blocked</translation>
    </message>
    <message>
        <source>ZiroDer đã dừng bất ngờ. Kill Switch đang chặn mọi lưu lượng để IP thật không bị lộ. Kết nối lại để tiếp tục, hoặc ngắt kết nối để gỡ chặn và dùng Internet không qua VPN.</source>
        <translation>ZiroDer stopped unexpectedly. The kill switch is blocking all traffic so your real IP is not exposed. Reconnect to carry on, or disconnect to remove the block and use the internet without the VPN.</translation>
    </message>
    <message>
        <source>Kết nối lại</source>
        <translation>Reconnect</translation>
    </message>
    <message>
        <source>Ngắt kết nối</source>
        <translation>Disconnect</translation>
    </message>
</context>
<context>
    <name>HotlinePicker</name>
    <message>
        <source>Chọn số hotline</source>
        <translation>Choose a hotline</translation>
    </message>
</context>
<context>
    <name>HwidFooter</name>
    <message>
        <source>Sao chép Device ID</source>
        <translation>Copy device ID</translation>
    </message>
    <message>
        <source>ID %1</source>
        <translation>ID %1</translation>
    </message>
    <message>
        <source>HWID %1</source>
        <translation>HWID %1</translation>
    </message>
    <message>
        <source>OrvelVPN không lưu nhật ký hoạt động</source>
        <translation>OrvelVPN keeps no activity logs</translation>
    </message>
</context>
<context>
    <name>HwidModel</name>
    <message>
        <source>Đã sao chép Device ID</source>
        <translation>Device ID copied</translation>
    </message>
</context>
<context>
    <name>LanguageSelectPage</name>
    <message>
        <source>Vietnamese</source>
        <translation>Vietnamese</translation>
    </message>
    <message>
        <source>Tiếng Anh</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Tiếng Trung</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>Chọn ngôn ngữ</source>
        <translation>Choose your language</translation>
    </message>
    <message>
        <source>Tiếp tục</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>Có thể đổi lại trong phần Cài đặt</source>
        <translation>You can change this later in Settings</translation>
    </message>
</context>
<context>
    <name>LoadBalancing</name>
    <message>
        <source>Load Balancing · Ping thấp nhất</source>
        <translation>Load Balancing · Lowest ping</translation>
    </message>
    <message>
        <source>Ưu tiên máy chủ khả dụng có độ trễ thấp nhất</source>
        <translation>Prefers the available server with the lowest latency</translation>
    </message>
    <message>
        <source>Load Balancing · Ổn định</source>
        <translation>Load Balancing · Stable</translation>
    </message>
    <message>
        <source>Tự chọn trong nhóm máy chủ ổn định và chuyển khi lỗi</source>
        <translation>Picks from the stable servers and switches on failure</translation>
    </message>
    <message>
        <source>Load Balancing · Luân phiên</source>
        <translation>Load Balancing · Round robin</translation>
    </message>
    <message>
        <source>Phân phối kết nối lần lượt qua máy chủ khả dụng</source>
        <translation>Spreads connections across the available servers in turn</translation>
    </message>
</context>
<context>
    <name>LogoutDialog</name>
    <message>
        <source>Cảnh báo</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Bạn có chắc chắn muốn đăng xuất?</source>
        <translation>Are you sure you want to sign out?</translation>
    </message>
    <message>
        <source>Hủy</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Đồng ý</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>PageTopBar</name>
    <message>
        <source>Quay lại</source>
        <translation>Back</translation>
    </message>
</context>
<context>
    <name>PayController</name>
    <message>
        <source>Gói</source>
        <translation>Plan</translation>
    </message>
    <message>
        <source>Lỗi Khi Tải Danh Sách Gói, Vui Lòng Kiểm Tra Lại Đăng Nhập !!</source>
        <translation>Could not load the plans. Please check that you are signed in!</translation>
    </message>
</context>
<context>
    <name>PinnedLocationCard</name>
    <message>
        <source>Đổi</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Đổi vị trí</source>
        <translation>Change location</translation>
    </message>
</context>
<context>
    <name>PlanFigures</name>
    <message>
        <source>Không Có</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Trọn Đời</source>
        <translation>Lifetime</translation>
    </message>
    <message>
        <source>Hết Hạn</source>
        <translation>Expired</translation>
    </message>
    <message numerus="yes">
        <source>%n Ngày</source>
        <translation>
            <numerusform>%n day</numerusform>
            <numerusform>%n days</numerusform>
        </translation>
    </message>
    <message>
        <source>HSD Không Có</source>
        <translation>No plan</translation>
    </message>
    <message>
        <source>HSD Trọn Đời</source>
        <translation>Never expires</translation>
    </message>
    <message>
        <source>HSD Hết Hạn</source>
        <translation>Expired</translation>
    </message>
    <message numerus="yes">
        <source>HSD %n Ngày</source>
        <translation>
            <numerusform>Expires in %n day</numerusform>
            <numerusform>Expires in %n days</numerusform>
        </translation>
    </message>
    <message>
        <source>Không giới hạn</source>
        <translation>Unlimited</translation>
    </message>
    <message>
        <source>Gói đã hết hạn &amp; hết dung lượng.</source>
        <translation>Your plan has expired and is out of data.</translation>
    </message>
    <message>
        <source>Gói đã hết hạn.</source>
        <translation>Your plan has expired.</translation>
    </message>
    <message>
        <source>Đã hết dung lượng gói.</source>
        <translation>Your plan is out of data.</translation>
    </message>
</context>
<context>
    <name>PlanSheet</name>
    <message>
        <source>Gói dịch vụ</source>
        <translation type="vanished">Plans</translation>
    </message>
    <message>
        <source>Mua hoặc gia hạn gói để kết nối</source>
        <translation type="vanished">Buy or renew a plan to connect</translation>
    </message>
    <message>
        <source>Chọn gói và thanh toán trên trang web của dịch vụ. Sau khi mua, mở lại ứng dụng để tải thông tin gói mới.</source>
        <translation type="vanished">Choose a plan and pay on the service&apos;s website. After buying, reopen the app to load your new plan.</translation>
    </message>
    <message>
        <source>Thoát</source>
        <translation type="vanished">Close</translation>
    </message>
</context>
<context>
    <name>RegisterController</name>
    <message>
        <source>Bạn cần đồng ý điều khoản dịch vụ</source>
        <translation>You need to accept the terms of service</translation>
    </message>
    <message>
        <source>Đăng ký thành công</source>
        <translation>Signed up successfully</translation>
    </message>
    <message>
        <source>Đăng ký thất bại</source>
        <translation>Sign-up failed</translation>
    </message>
</context>
<context>
    <name>SendCodeButton</name>
    <message>
        <source>Gửi</source>
        <translation>Send</translation>
    </message>
</context>
<context>
    <name>ServerListController</name>
    <message>
        <source>timeout</source>
        <translation>timeout</translation>
    </message>
    <message>
        <source>Đang đo…</source>
        <translation>Measuring…</translation>
    </message>
    <message>
        <source>Vị trí</source>
        <translation>Locations</translation>
    </message>
    <message>
        <source>Load Balancing · %1 máy chủ</source>
        <translation>Load Balancing · %1 servers</translation>
    </message>
    <message>
        <source>Tìm chế độ cân bằng...</source>
        <translation>Search balancing modes...</translation>
    </message>
    <message>
        <source>Tìm thành phố hoặc quốc gia...</source>
        <translation>Search for a city or country...</translation>
    </message>
    <message>
        <source>Không tìm thấy chế độ cân bằng</source>
        <translation>No balancing mode found</translation>
    </message>
    <message>
        <source>Không tìm thấy máy chủ</source>
        <translation>No server found</translation>
    </message>
    <message>
        <source>%1 MÁY CHỦ</source>
        <translation>%1 SERVERS</translation>
    </message>
    <message>
        <source>Download lỗi: %1</source>
        <translation>Download failed: %1</translation>
    </message>
</context>
<context>
    <name>ServerListPage</name>
    <message>
        <source>Quay lại</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Làm mới</source>
        <translation>Refresh</translation>
    </message>
</context>
<context>
    <name>SettingExPage</name>
    <message>
        <source>Cài đặt</source>
        <translation type="vanished">Settings</translation>
    </message>
    <message>
        <source>Quay lại</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Tài khoản</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Gia hạn tự động</source>
        <translation>Automatic renewal</translation>
    </message>
    <message>
        <source>đến %1</source>
        <translation>until %1</translation>
    </message>
    <message>
        <source>đến Trọn đời</source>
        <translation>never expires</translation>
    </message>
    <message>
        <source>DUNG LƯỢNG</source>
        <translation>CAPACITY</translation>
    </message>
    <message>
        <source>ĐÃ DÙNG</source>
        <translation>USED</translation>
    </message>
    <message>
        <source>HẠN (NGÀY)</source>
        <translation>DAYS LEFT</translation>
    </message>
    <message>
        <source>GÓI DỊCH VỤ</source>
        <translation>SERVICE PLAN</translation>
    </message>
    <message>
        <source>Gia hạn gói</source>
        <translation>Renew plan</translation>
    </message>
    <message>
        <source>Mua gói mới</source>
        <translation>Buy a new plan</translation>
    </message>
    <message>
        <source>Đổi gói dịch vụ</source>
        <translation>Switch plan</translation>
    </message>
    <message>
        <source>ỨNG DỤNG</source>
        <translation>APPLICATION</translation>
    </message>
    <message>
        <source>Giao diện</source>
        <translation>Appearance</translation>
    </message>
    <message>
        <source>Sáng</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>Tối</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>Ngôn ngữ</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Tự động kết nối</source>
        <translation>Connect automatically</translation>
    </message>
    <message>
        <source>Tối Ưu Tuyến Đường</source>
        <translation>Optimise Routing</translation>
    </message>
    <message>
        <source>Domain Nga trong danh sách đi trực tiếp</source>
        <translation>Russian domains on the list go direct</translation>
    </message>
    <message>
        <source>Tự chọn máy chủ khả dụng có ping thấp nhất</source>
        <translation>Picks the available server with the lowest ping</translation>
    </message>
    <message>
        <source>Tự động cập nhật</source>
        <translation>Update automatically</translation>
    </message>
    <message>
        <source>Chu kỳ</source>
        <translation>Every</translation>
    </message>
    <message>
        <source>phút</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>Kiểm tra kết nối</source>
        <translation>Connection check</translation>
    </message>
    <message>
        <source>Kết nối</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>Điều khoản sử dụng</source>
        <translation>Terms of use</translation>
    </message>
    <message>
        <source>Thông tin ứng dụng</source>
        <translation>App information</translation>
    </message>
    <message>
        <source>Khôi phục cài đặt gốc</source>
        <translation>Factory reset</translation>
    </message>
    <message>
        <source>Đăng xuất</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>Điều khoản</source>
        <translation>Terms</translation>
    </message>
    <message>
        <source>Quyền riêng tư</source>
        <translation>Privacy</translation>
    </message>
    <message>
        <source>Domain Nga trong danh sách đi trực tiếp. Khi bật Kill Switch, chúng đi qua đường hầm</source>
        <translation>Russian domains on the list go direct. With the kill switch on, they go through the tunnel</translation>
    </message>
    <message>
        <source>Kill Switch</source>
        <translation>Kill switch</translation>
    </message>
    <message>
        <source>Chỉ ở chế độ ZiroDer: chặn mọi lưu lượng ngoài đường hầm, kể cả khi kết nối bị mất</source>
        <translation>ZiroDer mode only: blocks all traffic outside the tunnel, even when the connection drops</translation>
    </message>
    <message>
        <source>Khởi động cùng hệ thống</source>
        <translation>Launch at login</translation>
    </message>
    <message>
        <source>Chạy ẩn trong khay</source>
        <translation>Starts hidden in the tray</translation>
    </message>
    <message>
        <source>Thông báo</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>Khi kết nối tự động hoặc bị mất</source>
        <translation>When connected automatically or lost</translation>
    </message>
</context>
<context>
    <name>SettingsController</name>
    <message>
        <source>Đã chọn: </source>
        <translation>Selected: </translation>
    </message>
    <message>
        <source>Đã khôi phục (UI)</source>
        <translation>Restored (UI)</translation>
    </message>
</context>
<context>
    <name>SupportModel</name>
    <message>
        <source>Kênh chính · tiếng Việt</source>
        <translation>Main channel · Vietnamese</translation>
    </message>
    <message>
        <source>Nhóm hỗ trợ</source>
        <translation>Support group</translation>
    </message>
    <message>
        <source>Gọi trực tiếp</source>
        <translation>Call directly</translation>
    </message>
    <message>
        <source>Không thể mở liên kết: </source>
        <translation>Cannot open the link: </translation>
    </message>
</context>
<context>
    <name>SupportSheet</name>
    <message>
        <source>Hỗ trợ 24/7</source>
        <translation>24/7 support</translation>
    </message>
    <message>
        <source>Đội hỗ trợ phản hồi trong vòng 15 phút, kể cả cuối tuần.</source>
        <translation>Our support team answers within 15 minutes, weekends included.</translation>
    </message>
</context>
<context>
    <name>SwitchPackageController</name>
    <message>
        <source>Trọn đời</source>
        <translation>Lifetime</translation>
    </message>
    <message>
        <source>Đổi gói thất bại</source>
        <translation>Switching the plan failed</translation>
    </message>
    <message>
        <source>Lỗi: </source>
        <translation>Error: </translation>
    </message>
    <message>
        <source>Đổi gói thành công!</source>
        <translation>Plan switched!</translation>
    </message>
</context>
<context>
    <name>TermsTick</name>
    <message>
        <source>Tôi đã đọc và đồng ý %1</source>
        <translation>I have read and agree to the %1</translation>
    </message>
    <message>
        <source>Điều khoản dịch vụ</source>
        <translation>Terms of Service</translation>
    </message>
</context>
<context>
    <name>V6Sheet</name>
    <message>
        <source>Đóng</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>WebViewCustom</name>
    <message>
        <source>Quay lại</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Trang đã được mở trong trình duyệt của máy.</source>
        <translation>The page was opened in your browser.</translation>
    </message>
    <message>
        <source>Không thể hiển thị trang trong ứng dụng.</source>
        <translation>The page cannot be shown inside the app.</translation>
    </message>
    <message>
        <source>Mở trong trình duyệt</source>
        <translation>Open in the browser</translation>
    </message>
    <message>
        <source>Trang đang mở trong một cửa sổ riêng.</source>
        <translation>The page is open in a window of its own.</translation>
    </message>
</context>
<context>
    <name>WelcomeOnboardPage</name>
    <message>
        <source>Mượt · Ổn định · Siêu tốc</source>
        <translation>Smooth · Stable · Ultra-fast</translation>
    </message>
    <message>
        <source>Không lưu nhật ký hoạt động</source>
        <translation>No activity logs</translation>
    </message>
    <message>
        <source>Máy chủ quốc tế tốc độ cao</source>
        <translation>High-speed global servers</translation>
    </message>
    <message>
        <source>Một tài khoản, 5 thiết bị</source>
        <translation>One account, 5 devices</translation>
    </message>
    <message>
        <source>Đăng nhập</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>Tạo tài khoản mới</source>
        <translation>Create a new account</translation>
    </message>
    <message>
        <source>Tiếp tục nghĩa là bạn đồng ý Điều khoản &amp; Quyền riêng tư</source>
        <translation>By continuing, you agree to the Terms &amp; Privacy Policy</translation>
    </message>
</context>
<context>
    <name>XrayConfigBuilder</name>
    <message>
        <source>Máy chủ %1</source>
        <translation>Server %1</translation>
    </message>
    <message>
        <source>outbound proxy thiếu protocol</source>
        <translation>the proxy outbound has no protocol</translation>
    </message>
    <message>
        <source>outbound proxy thiếu địa chỉ máy chủ</source>
        <translation>the proxy outbound has no server address</translation>
    </message>
    <message>
        <source>outbound proxy thiếu settings</source>
        <translation>the proxy outbound has no settings</translation>
    </message>
    <message>
        <source>%1 thiếu user ID</source>
        <translation>%1 has no user ID</translation>
    </message>
    <message>
        <source>trojan thiếu password</source>
        <translation>trojan has no password</translation>
    </message>
    <message>
        <source>shadowsocks thiếu method hoặc password</source>
        <translation>shadowsocks has no method or password</translation>
    </message>
    <message>
        <source>wireguard thiếu private/public key</source>
        <translation>wireguard has no private or public key</translation>
    </message>
    <message>
        <source>không thể đọc cấu hình</source>
        <translation>the configuration cannot be read</translation>
    </message>
    <message>
        <source>link cấu hình thiếu trường bắt buộc</source>
        <translation>the link is missing a required field</translation>
    </message>
    <message>
        <source>link cấu hình không hợp lệ</source>
        <translation>the link is not valid</translation>
    </message>
    <message>
        <source>Không thể đọc cấu hình máy chủ.</source>
        <translation>The server configuration cannot be read.</translation>
    </message>
    <message>
        <source>; và %1 máy chủ khác</source>
        <translation>; and %1 more server(s)</translation>
    </message>
    <message>
        <source>Không có máy chủ để tạo cấu hình Xray</source>
        <translation>No server to build the Xray configuration from</translation>
    </message>
    <message>
        <source>thiếu link cấu hình</source>
        <translation>the link is missing</translation>
    </message>
    <message>
        <source>JSON cấu hình không hợp lệ</source>
        <translation>the configuration JSON is not valid</translation>
    </message>
    <message>
        <source>không tìm thấy outbound proxy</source>
        <translation>no proxy outbound found</translation>
    </message>
    <message>
        <source>Không có máy chủ hợp lệ. %1</source>
        <translation>No usable server. %1</translation>
    </message>
</context>
</TS>
