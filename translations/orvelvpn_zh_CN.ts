<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="vi">
<context>
    <name>AboutPage</name>
    <message>
        <source>Giới thiệu</source>
        <translation type="vanished">关于</translation>
    </message>
    <message>
        <source>Quay lại</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Thông tin ứng dụng</source>
        <translation>应用信息</translation>
    </message>
    <message>
        <source>Phiên bản...</source>
        <translation>版本...</translation>
    </message>
    <message>
        <source>Phiên bản </source>
        <translation>版本 </translation>
    </message>
    <message>
        <source>LIÊN HỆ &amp; HỖ TRỢ</source>
        <translation>联系与支持</translation>
    </message>
    <message>
        <source>Hỗ trợ kỹ thuật</source>
        <translation>技术支持</translation>
    </message>
</context>
<context>
    <name>AccountForm</name>
    <message>
        <source>Vui lòng nhập mật khẩu</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Mật khẩu tối thiểu 6 ký tự</source>
        <translation>密码至少 6 个字符</translation>
    </message>
    <message>
        <source>Vui lòng xác nhận mật khẩu</source>
        <translation>请确认密码</translation>
    </message>
    <message>
        <source>Mật khẩu xác nhận không khớp</source>
        <translation>两次输入的密码不一致</translation>
    </message>
    <message>
        <source>Vui lòng nhập email</source>
        <translation>请输入邮箱</translation>
    </message>
    <message>
        <source>Vui lòng nhập mã xác minh</source>
        <translation>请输入验证码</translation>
    </message>
    <message>
        <source>Gửi mã thất bại</source>
        <translation>验证码发送失败</translation>
    </message>
</context>
<context>
    <name>AccountSummary</name>
    <message>
        <source>Trọn đời</source>
        <translation>终身</translation>
    </message>
    <message>
        <source>Hết hạn</source>
        <translation>已过期</translation>
    </message>
    <message numerus="yes">
        <source>Còn lại %n ngày</source>
        <translation>
            <numerusform>剩余 %n 天</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ApiHelper</name>
    <message>
        <source>Không Có Gói Đăng Ký, Vui Lòng Kiểm Tra Lại !!</source>
        <translation>未找到套餐，请检查后重试！</translation>
    </message>
    <message>
        <source>Tài Khoản Hết Hạn, Vui Lòng Gia Hạn Trước !!</source>
        <translation>账户已过期，请先续费！</translation>
    </message>
    <message>
        <source>Thiết bị không hợp lệ hoặc lỗi máy chủ</source>
        <translation>设备无效或服务器出错</translation>
    </message>
    <message>
        <source>: Không tìm thấy URL</source>
        <translation>：未找到 URL</translation>
    </message>
</context>
<context>
    <name>ApkUpdateDialog</name>
    <message>
        <source>Chỉ hỗ trợ tải &amp; cài APK trên Android.</source>
        <translation>仅支持在 Android 上下载并安装 APK。</translation>
    </message>
    <message>
        <source>Cập nhật ứng dụng</source>
        <translation>更新应用</translation>
    </message>
    <message>
        <source>Phiên bản mới: </source>
        <translation>新版本：</translation>
    </message>
    <message>
        <source>Tải file APK và cài đặt trực tiếp.</source>
        <translation>下载 APK 文件并直接安装。</translation>
    </message>
    <message>
        <source>Chưa tải</source>
        <translation>未下载</translation>
    </message>
    <message>
        <source>Đã tải: </source>
        <translation>已下载：</translation>
    </message>
    <message>
        <source>Thử lại</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Đóng</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Tải APK</source>
        <translation>下载 APK</translation>
    </message>
    <message>
        <source>Mở trang tải về</source>
        <translation>打开下载页面</translation>
    </message>
</context>
<context>
    <name>AuthForgotExactV2Page</name>
    <message>
        <source>Lấy lại mật khẩu</source>
        <translation>找回密码</translation>
    </message>
    <message>
        <source>Quay lại đăng nhập</source>
        <translation>返回登录</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>邮箱</translation>
    </message>
    <message>
        <source>Vui lòng nhập email</source>
        <translation>请输入邮箱</translation>
    </message>
    <message>
        <source>Mã xác minh</source>
        <translation>验证码</translation>
    </message>
    <message>
        <source>Vui lòng nhập mã xác minh</source>
        <translation>请输入验证码</translation>
    </message>
    <message>
        <source>Mật khẩu</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Vui lòng nhập mật khẩu</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Xác nhận mật khẩu</source>
        <translation>确认密码</translation>
    </message>
    <message>
        <source>Vui lòng xác nhận mật khẩu</source>
        <translation>请再次输入密码</translation>
    </message>
    <message>
        <source>XÁC NHẬN</source>
        <translation>确认</translation>
    </message>
</context>
<context>
    <name>AuthLoginExactV2Page</name>
    <message>
        <source>Welcome!</source>
        <translation>欢迎！</translation>
    </message>
    <message>
        <source>Đăng nhập để khám phá thế giới của bạn.</source>
        <translation>登录，探索属于您的世界。</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>邮箱</translation>
    </message>
    <message>
        <source>Mật khẩu</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Quên mật khẩu?</source>
        <translation>忘记密码？</translation>
    </message>
    <message>
        <source>ĐĂNG NHẬP</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Chưa có tài khoản? </source>
        <translation>还没有账号？</translation>
    </message>
    <message>
        <source>Đăng ký</source>
        <translation>注册</translation>
    </message>
</context>
<context>
    <name>AuthRegisterExactV2Page</name>
    <message>
        <source>Đăng ký tài khoản</source>
        <translation>注册账号</translation>
    </message>
    <message>
        <source>Đã có tài khoản? </source>
        <translation>已有账号？</translation>
    </message>
    <message>
        <source>Đăng nhập ngay</source>
        <translation>立即登录</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>邮箱</translation>
    </message>
    <message>
        <source>Vui lòng nhập email</source>
        <translation>请输入邮箱</translation>
    </message>
    <message>
        <source>Mật khẩu</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Vui lòng nhập mật khẩu</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Xác nhận mật khẩu</source>
        <translation>确认密码</translation>
    </message>
    <message>
        <source>Vui lòng xác nhận mật khẩu</source>
        <translation>请再次输入密码</translation>
    </message>
    <message>
        <source>Mã mời</source>
        <translation>邀请码</translation>
    </message>
    <message>
        <source>Vui lòng nhập mã mời (không bắt buộc)</source>
        <translation>请输入邀请码（选填）</translation>
    </message>
    <message>
        <source>ĐĂNG KÝ</source>
        <translation>注册</translation>
    </message>
</context>
<context>
    <name>BigHorizontalToggle</name>
    <message>
        <source>Ngắt kết nối</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>Kết nối</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>CircleCloseButton</name>
    <message>
        <source>Đóng</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>ConnectionHub</name>
    <message>
        <source>ZiroDer đã dừng bất ngờ. Đã ngắt kết nối.</source>
        <translation>ZiroDer 意外停止，已断开连接。</translation>
    </message>
</context>
<context>
    <name>ConnectionRequest</name>
    <message>
        <source>Máy chủ đã chọn</source>
        <translation>所选服务器</translation>
    </message>
    <message>
        <source>Máy chủ %1</source>
        <translation>服务器 %1</translation>
    </message>
</context>
<context>
    <name>DesktopNotifier</name>
    <message>
        <source>Đã kết nối</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>OrvelVPN đã kết nối tự động.</source>
        <translation>OrvelVPN 已自动连接。</translation>
    </message>
    <message>
        <source>Mất kết nối</source>
        <translation>连接已断开</translation>
    </message>
    <message>
        <source>Kết nối VPN đã mất. Kill Switch đang chặn lưu lượng cho đến khi bạn kết nối lại.</source>
        <translation>VPN 连接已断开。在您重新连接之前，Kill Switch 会阻止流量。</translation>
    </message>
    <message>
        <source>Kết nối VPN đã mất. Lưu lượng không còn đi qua VPN.</source>
        <translation>VPN 连接已断开。流量不再经过 VPN。</translation>
    </message>
</context>
<context>
    <name>DesktopShell</name>
    <message>
        <source>Đã kết nối</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Đang kết nối...</source>
        <translation>正在连接...</translation>
    </message>
    <message>
        <source>Đang ngắt kết nối...</source>
        <translation>正在断开...</translation>
    </message>
    <message>
        <source>Chưa kết nối</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Kết nối</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Ngắt kết nối</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>OrvelVPN vẫn chạy trong khay hệ thống và giữ kết nối. Chọn Thoát ở biểu tượng khay để ngắt kết nối và đóng hẳn.</source>
        <translation>OrvelVPN 仍在系统托盘中运行并保持连接。在托盘图标中选择“退出”即可断开连接并完全关闭。</translation>
    </message>
    <message>
        <source>Mất kết nối, đã chặn lưu lượng</source>
        <translation>连接已中断，流量已阻止</translation>
    </message>
</context>
<context>
    <name>DesktopTray</name>
    <message>
        <source>Mở cửa sổ</source>
        <translation>打开窗口</translation>
    </message>
    <message>
        <source>Thoát</source>
        <translation>退出</translation>
    </message>
</context>
<context>
    <name>DialogPay</name>
    <message>
        <source>Chọn Gói Dịch Vụ</source>
        <translation>选择套餐</translation>
    </message>
    <message>
        <source>Đang tải danh sách gói...</source>
        <translation>正在加载套餐列表...</translation>
    </message>
    <message>
        <source>/tháng</source>
        <translation>/月</translation>
    </message>
    <message>
        <source>Gia Hạn Hàng Tháng</source>
        <translation>按月续费</translation>
    </message>
    <message>
        <source>Liên Hệ Admin</source>
        <translation>联系管理员</translation>
    </message>
    <message>
        <source>Thoát</source>
        <translation>退出</translation>
    </message>
</context>
<context>
    <name>DialogSwitchPackage</name>
    <message>
        <source>Đổi gói dịch vụ</source>
        <translation>切换套餐</translation>
    </message>
    <message>
        <source>Gói đang dùng quyết định danh sách máy chủ khả dụng.</source>
        <translation>当前使用的套餐决定可用的服务器列表。</translation>
    </message>
    <message>
        <source>Không có gói nào</source>
        <translation>没有套餐</translation>
    </message>
    <message>
        <source>Đang dùng</source>
        <translation>使用中</translation>
    </message>
    <message>
        <source>Lưu lượng </source>
        <translation>流量 </translation>
    </message>
    <message>
        <source> GB · Thiết bị </source>
        <translation> GB · 设备 </translation>
    </message>
    <message>
        <source>HSD %1</source>
        <translation>到期 %1</translation>
    </message>
    <message>
        <source>HSD Trọn đời</source>
        <translation>永久有效</translation>
    </message>
    <message>
        <source>Chuyển sang gói này</source>
        <translation>切换到此套餐</translation>
    </message>
</context>
<context>
    <name>DnsPresets</name>
    <message>
        <source>Mặc định · Nhanh, ổn định và tương thích rộng</source>
        <translation>默认 · 快速、稳定、兼容性好</translation>
    </message>
    <message>
        <source>Ưu tiên quyền riêng tư và tốc độ</source>
        <translation>注重隐私与速度</translation>
    </message>
    <message>
        <source>Chặn quảng cáo và trình theo dõi</source>
        <translation>拦截广告和跟踪器</translation>
    </message>
    <message>
        <source>Chặn tên miền độc hại và lừa đảo</source>
        <translation>拦截恶意和钓鱼域名</translation>
    </message>
</context>
<context>
    <name>DnsSelectorDialog</name>
    <message>
        <source>Chọn DNS</source>
        <translation>选择 DNS</translation>
    </message>
</context>
<context>
    <name>EyeToggle</name>
    <message>
        <source>Hiện mật khẩu</source>
        <translation>显示密码</translation>
    </message>
    <message>
        <source>Ẩn mật khẩu</source>
        <translation>隐藏密码</translation>
    </message>
</context>
<context>
    <name>ForgotController</name>
    <message>
        <source>Gửi</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>Gửi (%1s)</source>
        <translation>发送 (%1s)</translation>
    </message>
    <message>
        <source>Đã gửi mã xác minh</source>
        <translation>验证码已发送</translation>
    </message>
    <message>
        <source>Đổi mật khẩu thành công</source>
        <translation>密码修改成功</translation>
    </message>
    <message>
        <source>Đổi mật khẩu thất bại</source>
        <translation>密码修改失败</translation>
    </message>
</context>
<context>
    <name>HomeController</name>
    <message>
        <source>Vui Lòng Chờ 2 Giây...</source>
        <translation>请稍候 2 秒...</translation>
    </message>
    <message>
        <source>Chưa có gói đăng ký, vui lòng mua gói và thử lại !!</source>
        <translation>您还没有套餐，请购买后重试！</translation>
    </message>
    <message>
        <source>Gói đăng ký đã hết hạn, vui lòng gia hạn và tải lại thông tin !!</source>
        <translation>套餐已过期，请续费后重新加载信息！</translation>
    </message>
    <message>
        <source>Bạn đã hết dung lượng, kết nối có thể bị gián đoạn. Vui lòng mua thêm dung lượng.</source>
        <translation>您的流量已用完，连接可能中断。请购买更多流量。</translation>
    </message>
    <message>
        <source>Không thể tạo cấu hình: %1</source>
        <translation>无法生成配置：%1</translation>
    </message>
    <message>
        <source>Đã bỏ qua %1 máy chủ lỗi. %2</source>
        <translation>已跳过 %1 个出错的服务器。%2</translation>
    </message>
    <message>
        <source>Đã Hết Đăng Nhập, Vui Lòng Đăng Nhập Lại !!</source>
        <translation>登录已过期，请重新登录！</translation>
    </message>
    <message>
        <source>IP mới</source>
        <translation>新 IP</translation>
    </message>
    <message>
        <source>IP thật</source>
        <translation>真实 IP</translation>
    </message>
    <message>
        <source>%1 · đang kiểm tra...</source>
        <translation>%1 · 检测中...</translation>
    </message>
    <message>
        <source>Vui lòng chờ kết nối hoàn tất</source>
        <translation>请等待连接完成</translation>
    </message>
    <message>
        <source>Hãy ngắt kết nối trước khi đổi máy chủ</source>
        <translation>请先断开连接再切换服务器</translation>
    </message>
    <message>
        <source>Chế độ mới áp dụng ở lần kết nối tiếp theo</source>
        <translation>新模式将在下次连接时生效</translation>
    </message>
    <message>
        <source>Auto Server</source>
        <translation>自动选择</translation>
    </message>
    <message>
        <source>Tự chọn máy chủ tốt hoặc ngẫu nhiên</source>
        <translation>自动选择优质或随机服务器</translation>
    </message>
    <message>
        <source>Đang Kết Nối...</source>
        <translation>正在连接...</translation>
    </message>
    <message>
        <source>Vui Lòng Chờ...</source>
        <translation>请稍候...</translation>
    </message>
    <message>
        <source>Đã Ngắt Kết Nối</source>
        <translation>已断开连接</translation>
    </message>
    <message>
        <source>%1 máy chủ · %2</source>
        <translation>%1 个服务器 · %2</translation>
    </message>
    <message>
        <source>Đang kết nối</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Sẵn sàng</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>Vui Lòng Mua 1 Gói Trước !!</source>
        <translation>请先购买套餐！</translation>
    </message>
    <message>
        <source>Đã gỡ chặn. Lưu lượng đi thẳng ra Internet, không qua VPN.</source>
        <translation>已解除阻止。流量现在直接访问互联网，不经过 VPN。</translation>
    </message>
    <message>
        <source>Không gỡ được chặn lưu lượng. Vui lòng thử lại.</source>
        <translation>无法解除流量阻止，请重试。</translation>
    </message>
    <message>
        <source>Mất Kết Nối</source>
        <translation>连接已中断</translation>
    </message>
    <message>
        <source>Đang chặn lưu lượng nên không tra được tên máy chủ: kết nối lại bằng địa chỉ của lần kết nối trước, chặn vẫn giữ.</source>
        <translation>流量已被阻断，无法查询服务器名称：正在使用上次连接的地址重新连接，阻断保持不变。</translation>
    </message>
</context>
<context>
    <name>HomeExPage</name>
    <message>
        <source>Cài đặt</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Mua Thêm</source>
        <translation>立即购买</translation>
    </message>
    <message>
        <source>THỜI GIAN</source>
        <translation>时长</translation>
    </message>
    <message>
        <source>TẢI XUỐNG</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>TẢI LÊN</source>
        <translation>上传</translation>
    </message>
    <message>
        <source>Cần quyền Administrator</source>
        <translation>需要管理员权限</translation>
    </message>
    <message>
        <source>Chế độ ZiroDer cần quyền Admin để tạo network interface.
Restart ứng dụng với quyền Admin?</source>
        <translation>ZiroDer 模式需要管理员权限才能创建网络接口。
是否以管理员身份重启应用？</translation>
    </message>
    <message>
        <source>Hủy</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Chế độ ZiroDer cần quyền Admin để tạo network interface.
Cấp quyền cho ZiroDer? Ứng dụng vẫn chạy với quyền người dùng.</source>
        <translation>ZiroDer 模式需要管理员权限来创建网络接口。
要为 ZiroDer 授权吗？应用本身仍以普通用户权限运行。</translation>
    </message>
    <message>
        <source>Cấp quyền</source>
        <translation>授权</translation>
    </message>
    <message>
        <source>Mất kết nối · Đã chặn lưu lượng</source>
        <translation>连接已中断 · 流量已阻止</translation>
    </message>
    <message>
        <source>ZiroDer đã dừng bất ngờ. Kill Switch đang chặn mọi lưu lượng để IP thật không bị lộ. Kết nối lại để tiếp tục, hoặc ngắt kết nối để gỡ chặn và dùng Internet không qua VPN.</source>
        <translation>ZiroDer 意外停止。断网保护正在阻止所有流量，以免暴露真实 IP。重新连接以继续使用，或断开连接以解除阻止、不经 VPN 上网。</translation>
    </message>
    <message>
        <source>Kết nối lại</source>
        <translation>重新连接</translation>
    </message>
    <message>
        <source>Ngắt kết nối</source>
        <translation>断开连接</translation>
    </message>
</context>
<context>
    <name>HotlinePicker</name>
    <message>
        <source>Chọn số hotline</source>
        <translation>选择热线号码</translation>
    </message>
</context>
<context>
    <name>HwidFooter</name>
    <message>
        <source>Sao chép Device ID</source>
        <translation>复制设备 ID</translation>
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
        <translation>OrvelVPN 不保存任何活动日志</translation>
    </message>
</context>
<context>
    <name>HwidModel</name>
    <message>
        <source>Đã sao chép Device ID</source>
        <translation>已复制设备 ID</translation>
    </message>
</context>
<context>
    <name>LanguageSelectPage</name>
    <message>
        <source>Vietnamese</source>
        <translation>越南语</translation>
    </message>
    <message>
        <source>Tiếng Anh</source>
        <translation>英语</translation>
    </message>
    <message>
        <source>Tiếng Trung</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>Chọn ngôn ngữ</source>
        <translation>选择语言</translation>
    </message>
    <message>
        <source>Tiếp tục</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Có thể đổi lại trong phần Cài đặt</source>
        <translation>之后可在设置中更改</translation>
    </message>
</context>
<context>
    <name>LoadBalancing</name>
    <message>
        <source>Load Balancing · Ping thấp nhất</source>
        <translation>负载均衡 · 最低延迟</translation>
    </message>
    <message>
        <source>Ưu tiên máy chủ khả dụng có độ trễ thấp nhất</source>
        <translation>优先使用延迟最低的可用服务器</translation>
    </message>
    <message>
        <source>Load Balancing · Ổn định</source>
        <translation>负载均衡 · 稳定</translation>
    </message>
    <message>
        <source>Tự chọn trong nhóm máy chủ ổn định và chuyển khi lỗi</source>
        <translation>在稳定的服务器中自动选择，出错时切换</translation>
    </message>
    <message>
        <source>Load Balancing · Luân phiên</source>
        <translation>负载均衡 · 轮询</translation>
    </message>
    <message>
        <source>Phân phối kết nối lần lượt qua máy chủ khả dụng</source>
        <translation>将连接依次分配到各可用服务器</translation>
    </message>
</context>
<context>
    <name>LogoutDialog</name>
    <message>
        <source>Cảnh báo</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Bạn có chắc chắn muốn đăng xuất?</source>
        <translation>确定要退出登录吗？</translation>
    </message>
    <message>
        <source>Hủy</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Đồng ý</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>PageTopBar</name>
    <message>
        <source>Quay lại</source>
        <translation>返回</translation>
    </message>
</context>
<context>
    <name>PayController</name>
    <message>
        <source>Gói</source>
        <translation>套餐</translation>
    </message>
    <message>
        <source>Lỗi Khi Tải Danh Sách Gói, Vui Lòng Kiểm Tra Lại Đăng Nhập !!</source>
        <translation>加载套餐列表失败，请检查登录状态！</translation>
    </message>
</context>
<context>
    <name>PinnedLocationCard</name>
    <message>
        <source>Đổi</source>
        <translation>更换</translation>
    </message>
    <message>
        <source>Đổi vị trí</source>
        <translation>更换位置</translation>
    </message>
</context>
<context>
    <name>PlanFigures</name>
    <message>
        <source>Không Có</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Trọn Đời</source>
        <translation>永久</translation>
    </message>
    <message>
        <source>Hết Hạn</source>
        <translation>已过期</translation>
    </message>
    <message numerus="yes">
        <source>%n Ngày</source>
        <translation>
            <numerusform>%n 天</numerusform>
        </translation>
    </message>
    <message>
        <source>HSD Không Có</source>
        <translation>无套餐</translation>
    </message>
    <message>
        <source>HSD Trọn Đời</source>
        <translation>永久有效</translation>
    </message>
    <message>
        <source>HSD Hết Hạn</source>
        <translation>已过期</translation>
    </message>
    <message numerus="yes">
        <source>HSD %n Ngày</source>
        <translation>
            <numerusform>剩余 %n 天</numerusform>
        </translation>
    </message>
    <message>
        <source>Không giới hạn</source>
        <translation>不限流量</translation>
    </message>
    <message>
        <source>Gói đã hết hạn &amp; hết dung lượng.</source>
        <translation>套餐已过期且流量已用完。</translation>
    </message>
    <message>
        <source>Gói đã hết hạn.</source>
        <translation>套餐已过期。</translation>
    </message>
    <message>
        <source>Đã hết dung lượng gói.</source>
        <translation>套餐流量已用完。</translation>
    </message>
</context>
<context>
    <name>PlanSheet</name>
    <message>
        <source>Gói dịch vụ</source>
        <translation type="vanished">套餐</translation>
    </message>
    <message>
        <source>Mua hoặc gia hạn gói để kết nối</source>
        <translation type="vanished">购买或续订套餐后即可连接</translation>
    </message>
    <message>
        <source>Chọn gói và thanh toán trên trang web của dịch vụ. Sau khi mua, mở lại ứng dụng để tải thông tin gói mới.</source>
        <translation type="vanished">请在服务官网选择套餐并付款。购买后重新打开应用，即可加载新套餐信息。</translation>
    </message>
    <message>
        <source>Thoát</source>
        <translation type="vanished">关闭</translation>
    </message>
</context>
<context>
    <name>RegisterController</name>
    <message>
        <source>Bạn cần đồng ý điều khoản dịch vụ</source>
        <translation>您需要同意服务条款</translation>
    </message>
    <message>
        <source>Đăng ký thành công</source>
        <translation>注册成功</translation>
    </message>
    <message>
        <source>Đăng ký thất bại</source>
        <translation>注册失败</translation>
    </message>
</context>
<context>
    <name>SendCodeButton</name>
    <message>
        <source>Gửi</source>
        <translation>发送</translation>
    </message>
</context>
<context>
    <name>ServerListController</name>
    <message>
        <source>timeout</source>
        <translation>超时</translation>
    </message>
    <message>
        <source>Đang đo…</source>
        <translation>测速中…</translation>
    </message>
    <message>
        <source>Vị trí</source>
        <translation>位置</translation>
    </message>
    <message>
        <source>Load Balancing · %1 máy chủ</source>
        <translation>负载均衡 · %1 个服务器</translation>
    </message>
    <message>
        <source>Tìm chế độ cân bằng...</source>
        <translation>搜索均衡模式...</translation>
    </message>
    <message>
        <source>Tìm thành phố hoặc quốc gia...</source>
        <translation>搜索城市或国家...</translation>
    </message>
    <message>
        <source>Không tìm thấy chế độ cân bằng</source>
        <translation>未找到均衡模式</translation>
    </message>
    <message>
        <source>Không tìm thấy máy chủ</source>
        <translation>未找到服务器</translation>
    </message>
    <message>
        <source>%1 MÁY CHỦ</source>
        <translation>%1 个服务器</translation>
    </message>
    <message>
        <source>Download lỗi: %1</source>
        <translation>下载失败：%1</translation>
    </message>
</context>
<context>
    <name>ServerListPage</name>
    <message>
        <source>Quay lại</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Làm mới</source>
        <translation>刷新</translation>
    </message>
</context>
<context>
    <name>SettingExPage</name>
    <message>
        <source>Cài đặt</source>
        <translation type="vanished">设置</translation>
    </message>
    <message>
        <source>Quay lại</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Tài khoản</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>Gia hạn tự động</source>
        <translation>自动续费</translation>
    </message>
    <message>
        <source>đến %1</source>
        <translation>至 %1</translation>
    </message>
    <message>
        <source>đến Trọn đời</source>
        <translation>永久有效</translation>
    </message>
    <message>
        <source>DUNG LƯỢNG</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>ĐÃ DÙNG</source>
        <translation>已用</translation>
    </message>
    <message>
        <source>HẠN (NGÀY)</source>
        <translation>剩余天数</translation>
    </message>
    <message>
        <source>GÓI DỊCH VỤ</source>
        <translation>服务套餐</translation>
    </message>
    <message>
        <source>Gia hạn gói</source>
        <translation>续订套餐</translation>
    </message>
    <message>
        <source>Mua gói mới</source>
        <translation>购买新套餐</translation>
    </message>
    <message>
        <source>Đổi gói dịch vụ</source>
        <translation>切换套餐</translation>
    </message>
    <message>
        <source>ỨNG DỤNG</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Giao diện</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>Sáng</source>
        <translation>浅色</translation>
    </message>
    <message>
        <source>Tối</source>
        <translation>深色</translation>
    </message>
    <message>
        <source>Ngôn ngữ</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Tự động kết nối</source>
        <translation>自动连接</translation>
    </message>
    <message>
        <source>Tối Ưu Tuyến Đường</source>
        <translation>优化路由</translation>
    </message>
    <message>
        <source>Domain Nga trong danh sách đi trực tiếp</source>
        <translation>列表中的俄罗斯域名直连</translation>
    </message>
    <message>
        <source>Tự chọn máy chủ khả dụng có ping thấp nhất</source>
        <translation>自动选择延迟最低的可用服务器</translation>
    </message>
    <message>
        <source>Tự động cập nhật</source>
        <translation>自动更新</translation>
    </message>
    <message>
        <source>Chu kỳ</source>
        <translation>周期</translation>
    </message>
    <message>
        <source>phút</source>
        <translation>分钟</translation>
    </message>
    <message>
        <source>Kiểm tra kết nối</source>
        <translation>连接检测</translation>
    </message>
    <message>
        <source>Kết nối</source>
        <translation>连接方式</translation>
    </message>
    <message>
        <source>Điều khoản sử dụng</source>
        <translation>使用条款</translation>
    </message>
    <message>
        <source>Thông tin ứng dụng</source>
        <translation>应用信息</translation>
    </message>
    <message>
        <source>Khôi phục cài đặt gốc</source>
        <translation>恢复出厂设置</translation>
    </message>
    <message>
        <source>Đăng xuất</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Điều khoản</source>
        <translation>条款</translation>
    </message>
    <message>
        <source>Quyền riêng tư</source>
        <translation>隐私</translation>
    </message>
    <message>
        <source>Domain Nga trong danh sách đi trực tiếp. Khi bật Kill Switch, chúng đi qua đường hầm</source>
        <translation>列表中的俄罗斯域名直连。开启断网保护时，它们改走隧道</translation>
    </message>
    <message>
        <source>Kill Switch</source>
        <translation>断网保护</translation>
    </message>
    <message>
        <source>Chỉ ở chế độ ZiroDer: chặn mọi lưu lượng ngoài đường hầm, kể cả khi kết nối bị mất</source>
        <translation>仅限 ZiroDer 模式：阻止隧道外的所有流量，连接意外中断时也不例外</translation>
    </message>
    <message>
        <source>Khởi động cùng hệ thống</source>
        <translation>登录时启动</translation>
    </message>
    <message>
        <source>Chạy ẩn trong khay</source>
        <translation>在托盘中隐藏启动</translation>
    </message>
    <message>
        <source>Thông báo</source>
        <translation>通知</translation>
    </message>
    <message>
        <source>Khi kết nối tự động hoặc bị mất</source>
        <translation>自动连接或断开时</translation>
    </message>
</context>
<context>
    <name>SettingsController</name>
    <message>
        <source>Đã chọn: </source>
        <translation>已选择：</translation>
    </message>
    <message>
        <source>Đã khôi phục (UI)</source>
        <translation>已恢复（界面）</translation>
    </message>
</context>
<context>
    <name>SupportModel</name>
    <message>
        <source>Kênh chính · tiếng Việt</source>
        <translation>主要渠道 · 越南语</translation>
    </message>
    <message>
        <source>Nhóm hỗ trợ</source>
        <translation>支持群组</translation>
    </message>
    <message>
        <source>Gọi trực tiếp</source>
        <translation>直接拨打</translation>
    </message>
    <message>
        <source>Không thể mở liên kết: </source>
        <translation>无法打开链接：</translation>
    </message>
</context>
<context>
    <name>SupportSheet</name>
    <message>
        <source>Hỗ trợ 24/7</source>
        <translation>24/7 支持</translation>
    </message>
    <message>
        <source>Đội hỗ trợ phản hồi trong vòng 15 phút, kể cả cuối tuần.</source>
        <translation>支持团队会在 15 分钟内回复，周末也不例外。</translation>
    </message>
</context>
<context>
    <name>SwitchPackageController</name>
    <message>
        <source>Trọn đời</source>
        <translation>终身</translation>
    </message>
    <message>
        <source>Đổi gói thất bại</source>
        <translation>切换套餐失败</translation>
    </message>
    <message>
        <source>Lỗi: </source>
        <translation>错误：</translation>
    </message>
    <message>
        <source>Đổi gói thành công!</source>
        <translation>套餐切换成功！</translation>
    </message>
</context>
<context>
    <name>TermsTick</name>
    <message>
        <source>Tôi đã đọc và đồng ý %1</source>
        <translation>我已阅读并同意%1</translation>
    </message>
    <message>
        <source>Điều khoản dịch vụ</source>
        <translation>服务条款</translation>
    </message>
</context>
<context>
    <name>V6Sheet</name>
    <message>
        <source>Đóng</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>WebViewCustom</name>
    <message>
        <source>Quay lại</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Trang đã được mở trong trình duyệt của máy.</source>
        <translation>页面已在本机浏览器中打开。</translation>
    </message>
    <message>
        <source>Không thể hiển thị trang trong ứng dụng.</source>
        <translation>无法在应用内显示此页面。</translation>
    </message>
    <message>
        <source>Mở trong trình duyệt</source>
        <translation>在浏览器中打开</translation>
    </message>
    <message>
        <source>Trang đang mở trong một cửa sổ riêng.</source>
        <translation>页面已在单独的窗口中打开。</translation>
    </message>
</context>
<context>
    <name>WelcomeOnboardPage</name>
    <message>
        <source>Mượt · Ổn định · Siêu tốc</source>
        <translation>流畅 · 稳定 · 极速</translation>
    </message>
    <message>
        <source>Không lưu nhật ký hoạt động</source>
        <translation>不保存活动日志</translation>
    </message>
    <message>
        <source>Máy chủ quốc tế tốc độ cao</source>
        <translation>高速全球服务器</translation>
    </message>
    <message>
        <source>Một tài khoản, 5 thiết bị</source>
        <translation>一个账号，5 台设备</translation>
    </message>
    <message>
        <source>Đăng nhập</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Tạo tài khoản mới</source>
        <translation>创建新账号</translation>
    </message>
    <message>
        <source>Tiếp tục nghĩa là bạn đồng ý Điều khoản &amp; Quyền riêng tư</source>
        <translation>继续即表示您同意服务条款与隐私政策</translation>
    </message>
</context>
<context>
    <name>XrayConfigBuilder</name>
    <message>
        <source>Máy chủ %1</source>
        <translation>服务器 %1</translation>
    </message>
    <message>
        <source>outbound proxy thiếu protocol</source>
        <translation>代理出站缺少协议</translation>
    </message>
    <message>
        <source>outbound proxy thiếu địa chỉ máy chủ</source>
        <translation>代理出站缺少服务器地址</translation>
    </message>
    <message>
        <source>outbound proxy thiếu settings</source>
        <translation>代理出站缺少设置</translation>
    </message>
    <message>
        <source>%1 thiếu user ID</source>
        <translation>%1 缺少用户 ID</translation>
    </message>
    <message>
        <source>trojan thiếu password</source>
        <translation>trojan 缺少密码</translation>
    </message>
    <message>
        <source>shadowsocks thiếu method hoặc password</source>
        <translation>shadowsocks 缺少加密方式或密码</translation>
    </message>
    <message>
        <source>wireguard thiếu private/public key</source>
        <translation>wireguard 缺少私钥或公钥</translation>
    </message>
    <message>
        <source>không thể đọc cấu hình</source>
        <translation>无法读取配置</translation>
    </message>
    <message>
        <source>link cấu hình thiếu trường bắt buộc</source>
        <translation>链接缺少必填字段</translation>
    </message>
    <message>
        <source>link cấu hình không hợp lệ</source>
        <translation>链接无效</translation>
    </message>
    <message>
        <source>Không thể đọc cấu hình máy chủ.</source>
        <translation>无法读取服务器配置。</translation>
    </message>
    <message>
        <source>; và %1 máy chủ khác</source>
        <translation>；以及另外 %1 个服务器</translation>
    </message>
    <message>
        <source>Không có máy chủ để tạo cấu hình Xray</source>
        <translation>没有可用于生成 Xray 配置的服务器</translation>
    </message>
    <message>
        <source>thiếu link cấu hình</source>
        <translation>缺少配置链接</translation>
    </message>
    <message>
        <source>JSON cấu hình không hợp lệ</source>
        <translation>配置 JSON 无效</translation>
    </message>
    <message>
        <source>không tìm thấy outbound proxy</source>
        <translation>未找到代理出站</translation>
    </message>
    <message>
        <source>Không có máy chủ hợp lệ. %1</source>
        <translation>没有可用的服务器。%1</translation>
    </message>
</context>
</TS>
