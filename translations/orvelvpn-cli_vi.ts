<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi" sourcelanguage="en">
<context>
    <name>Cli</name>
    <message>
        <source>--dns takes a preset number from 0 to 3, got &quot;%1&quot;</source>
        <translation>--dns cần số DNS định sẵn từ 0 đến 3, không phải &quot;%1&quot;</translation>
    </message>
    <message>
        <source>--strategy needs leastPing, leastLoad or roundRobin</source>
        <translation>--strategy cần leastPing, leastLoad hoặc roundRobin</translation>
    </message>
    <message>
        <source>unknown strategy &quot;%1&quot; (leastPing, leastLoad or roundRobin)</source>
        <translation>chiến lược &quot;%1&quot; không hợp lệ (leastPing, leastLoad hoặc roundRobin)</translation>
    </message>
    <message>
        <source>--dns needs a preset number</source>
        <translation>--dns cần số DNS định sẵn</translation>
    </message>
    <message>
        <source>%1 needs a file</source>
        <translation>%1 cần một tệp</translation>
    </message>
    <message>
        <source>--locale needs vi, en or zh</source>
        <translation>--locale cần vi, en hoặc zh</translation>
    </message>
    <message>
        <source>unknown language &quot;%1&quot; (vi, en or zh)</source>
        <translation>ngôn ngữ &quot;%1&quot; không hợp lệ (vi, en hoặc zh)</translation>
    </message>
    <message>
        <source>convert takes one TEXT (quote it)</source>
        <translation>convert chỉ nhận một TEXT (hãy đặt trong dấu nháy)</translation>
    </message>
    <message>
        <source>convert needs a TEXT</source>
        <translation>convert cần một TEXT</translation>
    </message>
    <message>
        <source>build: unknown argument &quot;%1&quot;</source>
        <translation>build: đối số &quot;%1&quot; không hợp lệ</translation>
    </message>
    <message>
        <source>could not write the settings store</source>
        <translation>không ghi được tệp cài đặt</translation>
    </message>
    <message>
        <source>settings needs %1 or %2</source>
        <extracomment>%1 and %2 are the two forms of the command, as typed.</extracomment>
        <translation>settings cần %1 hoặc %2</translation>
    </message>
    <message>
        <source>One share link converted to its configuration</source>
        <translation>Một liên kết chia sẻ chuyển thành cấu hình</translation>
    </message>
    <message>
        <source>Three servers as one balanced group</source>
        <translation>Ba máy chủ trong một nhóm cân bằng tải</translation>
    </message>
    <message>
        <source>servers: %1</source>
        <extracomment>%1 lists the servers&apos; addresses.</extracomment>
        <translation>máy chủ: %1</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Cài đặt</translation>
    </message>
    <message>
        <source>the settings file to use (default: the window&apos;s)</source>
        <translation>tệp cài đặt cần dùng (mặc định: tệp của ứng dụng)</translation>
    </message>
    <message>
        <source>the deployment settings to use instead of the built-in ones</source>
        <translation>tệp thiết lập triển khai thay cho bản có sẵn</translation>
    </message>
    <message>
        <source>the language of this run (default: the stored language)</source>
        <translation>ngôn ngữ cho lần chạy này (mặc định: ngôn ngữ đã lưu)</translation>
    </message>
    <message>
        <source>print the configuration of one server text</source>
        <translation>in cấu hình từ văn bản của một máy chủ</translation>
    </message>
    <message>
        <source>build one configuration from NAME&lt;TAB&gt;TEXT lines on standard input</source>
        <translation>tạo một cấu hình từ các dòng NAME&lt;TAB&gt;TEXT trên đầu vào chuẩn</translation>
    </message>
    <message>
        <source>print every setting</source>
        <translation>in mọi cài đặt</translation>
    </message>
    <message>
        <source>change one setting</source>
        <translation>đổi một cài đặt</translation>
    </message>
    <message>
        <source>connect through the servers until SIGINT/SIGTERM;
without TEXT, through the stored choice; the local
ports tried first (10809, 10810; 0: any free port)</source>
        <translation>kết nối qua các máy chủ cho đến khi có SIGINT/SIGTERM;
không có TEXT thì dùng lựa chọn đã lưu; các cổng
cục bộ thử trước (10809, 10810; 0: cổng trống bất kỳ)</translation>
    </message>
    <message>
        <source>measure each server&apos;s delay in milliseconds</source>
        <translation>đo độ trễ của từng máy chủ, tính bằng mili giây</translation>
    </message>
    <message>
        <source>print the proxy core&apos;s version</source>
        <translation>in phiên bản lõi proxy</translation>
    </message>
    <message>
        <source>show a conversion and a balanced build</source>
        <translation>minh họa một lần chuyển đổi và một cấu hình cân bằng tải</translation>
    </message>
    <message>
        <source>sign in (password on standard input)</source>
        <translation>đăng nhập (mật khẩu qua đầu vào chuẩn)</translation>
    </message>
    <message>
        <source>refresh the subscription and the server list</source>
        <translation>làm mới gói và danh sách máy chủ</translation>
    </message>
    <message>
        <source>download and store a server list</source>
        <translation>tải về và lưu một danh sách máy chủ</translation>
    </message>
    <message>
        <source>list the stored servers (position, flag, name, protocol)</source>
        <translation>liệt kê máy chủ đã lưu (vị trí, cờ, tên, giao thức)</translation>
    </message>
    <message>
        <source>choose the server at position N (-1: automatic)</source>
        <translation>chọn máy chủ ở vị trí N (-1: tự động)</translation>
    </message>
    <message>
        <source>sign out</source>
        <translation>đăng xuất</translation>
    </message>
    <message>
        <source>usage: %1</source>
        <translation>cách dùng: %1</translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation>không có lệnh &quot;%1&quot;</translation>
    </message>
    <message>
        <source>deployment settings: %1</source>
        <translation>thiết lập triển khai: %1</translation>
    </message>
    <message>
        <source>%1 needs a port (0: any free port)</source>
        <translation>%1 cần một cổng (0: cổng trống bất kỳ)</translation>
    </message>
    <message>
        <source>%1 needs a port from 0 to 65535, got &quot;%2&quot;</source>
        <translation>%1 cần cổng từ 0 đến 65535, không phải &quot;%2&quot;</translation>
    </message>
    <message>
        <source>--type needs proxy, systemProxy or vpn</source>
        <translation>--type cần proxy, systemProxy hoặc vpn</translation>
    </message>
    <message>
        <source>unknown connection type &quot;%1&quot;</source>
        <translation>kiểu kết nối &quot;%1&quot; không hợp lệ</translation>
    </message>
    <message>
        <source>no servers stored: run sync or import, or give a server TEXT</source>
        <translation>chưa lưu máy chủ nào: hãy chạy sync hoặc import, hoặc đưa TEXT của một máy chủ</translation>
    </message>
    <message>
        <source>server: %1</source>
        <extracomment>%1 is the name of the server connected to.</extracomment>
        <translation>máy chủ: %1</translation>
    </message>
    <message>
        <source>TUN mode needs administrator rights: run orvelvpn-cli as root (sudo), or use --type proxy or --type systemProxy</source>
        <translation>chế độ TUN cần quyền quản trị: hãy chạy orvelvpn-cli bằng root (sudo), hoặc dùng --type proxy hay --type systemProxy</translation>
    </message>
    <message>
        <source>the proxy core could not be started: %1</source>
        <translation>không khởi động được lõi proxy: %1</translation>
    </message>
    <message>
        <source>could not set up the handling of SIGINT and SIGTERM</source>
        <translation>không thiết lập được việc xử lý SIGINT và SIGTERM</translation>
    </message>
    <message>
        <source>delay needs at least one server TEXT</source>
        <translation>delay cần ít nhất một TEXT máy chủ</translation>
    </message>
    <message>
        <source>login takes the e-mail address; the password comes on standard input</source>
        <translation>login nhận địa chỉ e-mail; mật khẩu được đọc từ đầu vào chuẩn</translation>
    </message>
    <message>
        <source>the e-mail address is empty</source>
        <translation>địa chỉ e-mail đang trống</translation>
    </message>
    <message>
        <source>no password on standard input</source>
        <translation>không có mật khẩu trên đầu vào chuẩn</translation>
    </message>
    <message>
        <source>sync takes no arguments</source>
        <translation>sync không nhận đối số nào</translation>
    </message>
    <message>
        <source>the session has expired: sign in again</source>
        <translation>phiên đăng nhập đã hết hạn: hãy đăng nhập lại</translation>
    </message>
    <message>
        <source>the automatic server list update failed: %1</source>
        <translation>tự động cập nhật danh sách máy chủ thất bại: %1</translation>
    </message>
    <message>
        <source>import takes one URL</source>
        <translation>import chỉ nhận một URL</translation>
    </message>
    <message>
        <source>servers: unknown argument &quot;%1&quot;</source>
        <translation>servers: đối số &quot;%1&quot; không hợp lệ</translation>
    </message>
    <message>
        <source>no servers stored: run sync or import</source>
        <translation>chưa lưu máy chủ nào: hãy chạy sync hoặc import</translation>
    </message>
    <message>
        <source>use takes a position from &quot;servers&quot; (-1 for an automatic choice)</source>
        <translation>use nhận một vị trí trong &quot;servers&quot; (-1 để tự động chọn)</translation>
    </message>
    <message>
        <source>no server at position &quot;%1&quot; (%2 stored)</source>
        <translation>không có máy chủ ở vị trí &quot;%1&quot; (đã lưu %2 máy chủ)</translation>
    </message>
    <message>
        <source>automatic choice</source>
        <translation>tự động chọn</translation>
    </message>
    <message>
        <source>server %1: %2</source>
        <translation>máy chủ %1: %2</translation>
    </message>
    <message>
        <source>remove what a lost or crashed TUN connection left
(the kill switch&apos;s block, routes, resolver)</source>
        <translation>gỡ những gì một kết nối TUN bị mất hoặc bị sập để lại
(chặn của Kill Switch, tuyến, bộ phân giải)</translation>
    </message>
    <message>
        <source>the kill switch still blocks all traffic; run &quot;orvelvpn-cli disconnect&quot; to remove the block</source>
        <translation>Kill Switch vẫn chặn mọi lưu lượng; chạy &quot;orvelvpn-cli disconnect&quot; để gỡ chặn</translation>
    </message>
    <message>
        <source>the connection was lost (%1); the kill switch keeps blocking all traffic. Connect again, or run &quot;orvelvpn-cli disconnect&quot; to remove the block</source>
        <extracomment>%1 is why the connection ended.</extracomment>
        <translation>mất kết nối (%1); Kill Switch vẫn chặn mọi lưu lượng. Hãy kết nối lại, hoặc chạy &quot;orvelvpn-cli disconnect&quot; để gỡ chặn</translation>
    </message>
    <message>
        <source>the connection was lost (%1)</source>
        <extracomment>%1 is why the connection ended.</extracomment>
        <translation>mất kết nối (%1)</translation>
    </message>
    <message>
        <source>disconnect takes no arguments</source>
        <translation>disconnect không nhận tham số</translation>
    </message>
    <message>
        <source>disconnected: nothing is left of the last connection (block, routes, resolver)</source>
        <translation>đã ngắt kết nối: kết nối trước không còn để lại gì (chặn, tuyến, bộ phân giải)</translation>
    </message>
    <message>
        <source>could not remove what the last connection left: %1</source>
        <extracomment>%1 says why (for example: a tunnel is running).</extracomment>
        <translation>không gỡ được những gì kết nối trước để lại: %1</translation>
    </message>
    <message>
        <source>the terminal was closed</source>
        <translation>cửa sổ dòng lệnh đã bị đóng</translation>
    </message>
    <message>
        <source>&quot;-&quot; reads the servers from standard input and takes no others</source>
        <translation>&quot;-&quot; đọc máy chủ từ đầu vào chuẩn và không nhận máy chủ nào khác</translation>
    </message>
    <message>
        <source>no server text on standard input</source>
        <translation>không có máy chủ nào trên đầu vào chuẩn</translation>
    </message>
</context>
<context>
    <name>HomeController</name>
    <message>
        <source>Chưa có gói đăng ký, vui lòng mua gói và thử lại !!</source>
        <translation>Chưa có gói đăng ký, vui lòng mua gói và thử lại !!</translation>
    </message>
    <message>
        <source>Gói đăng ký đã hết hạn, vui lòng gia hạn và tải lại thông tin !!</source>
        <translation>Gói đăng ký đã hết hạn, vui lòng gia hạn và tải lại thông tin !!</translation>
    </message>
    <message>
        <source>Đã Hết Đăng Nhập, Vui Lòng Đăng Nhập Lại !!</source>
        <translation>Đã Hết Đăng Nhập, Vui Lòng Đăng Nhập Lại !!</translation>
    </message>
</context>
</TS>
