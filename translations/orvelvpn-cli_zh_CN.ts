<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>Cli</name>
    <message>
        <source>--dns takes a preset number from 0 to 3, got &quot;%1&quot;</source>
        <translation>--dns 需要 0 到 3 之间的预设编号，而不是 &quot;%1&quot;</translation>
    </message>
    <message>
        <source>--strategy needs leastPing, leastLoad or roundRobin</source>
        <translation>--strategy 需要 leastPing、leastLoad 或 roundRobin</translation>
    </message>
    <message>
        <source>unknown strategy &quot;%1&quot; (leastPing, leastLoad or roundRobin)</source>
        <translation>未知的策略 &quot;%1&quot;（leastPing、leastLoad 或 roundRobin）</translation>
    </message>
    <message>
        <source>--dns needs a preset number</source>
        <translation>--dns 需要预设编号</translation>
    </message>
    <message>
        <source>%1 needs a file</source>
        <translation>%1 需要指定文件</translation>
    </message>
    <message>
        <source>--locale needs vi, en or zh</source>
        <translation>--locale 需要 vi、en 或 zh</translation>
    </message>
    <message>
        <source>unknown language &quot;%1&quot; (vi, en or zh)</source>
        <translation>未知的语言 &quot;%1&quot;（vi、en 或 zh）</translation>
    </message>
    <message>
        <source>convert takes one TEXT (quote it)</source>
        <translation>convert 只接受一个 TEXT（请用引号括起来）</translation>
    </message>
    <message>
        <source>convert needs a TEXT</source>
        <translation>convert 需要一个 TEXT</translation>
    </message>
    <message>
        <source>build: unknown argument &quot;%1&quot;</source>
        <translation>build：未知参数 &quot;%1&quot;</translation>
    </message>
    <message>
        <source>could not write the settings store</source>
        <translation>无法写入设置文件</translation>
    </message>
    <message>
        <source>settings needs %1 or %2</source>
        <extracomment>%1 and %2 are the two forms of the command, as typed.</extracomment>
        <translation>settings 需要 %1 或 %2</translation>
    </message>
    <message>
        <source>One share link converted to its configuration</source>
        <translation>一个分享链接转换成的配置</translation>
    </message>
    <message>
        <source>Three servers as one balanced group</source>
        <translation>三个服务器组成的负载均衡组</translation>
    </message>
    <message>
        <source>servers: %1</source>
        <extracomment>%1 lists the servers&apos; addresses.</extracomment>
        <translation>服务器：%1</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>the settings file to use (default: the window&apos;s)</source>
        <translation>要使用的设置文件（默认：与图形界面相同）</translation>
    </message>
    <message>
        <source>the deployment settings to use instead of the built-in ones</source>
        <translation>替代内置部署设置的文件</translation>
    </message>
    <message>
        <source>the language of this run (default: the stored language)</source>
        <translation>本次运行使用的语言（默认：已保存的语言）</translation>
    </message>
    <message>
        <source>print the configuration of one server text</source>
        <translation>输出一个服务器文本的配置</translation>
    </message>
    <message>
        <source>build one configuration from NAME&lt;TAB&gt;TEXT lines on standard input</source>
        <translation>从标准输入的 NAME&lt;TAB&gt;TEXT 行生成一个配置</translation>
    </message>
    <message>
        <source>print every setting</source>
        <translation>输出全部设置</translation>
    </message>
    <message>
        <source>change one setting</source>
        <translation>修改一项设置</translation>
    </message>
    <message>
        <source>connect through the servers until SIGINT/SIGTERM;
without TEXT, through the stored choice; the local
ports tried first (10809, 10810; 0: any free port)</source>
        <translation>通过这些服务器连接，直到收到 SIGINT/SIGTERM；
不给 TEXT 时使用已保存的选择；优先尝试的
本地端口（10809、10810；0：任意空闲端口）</translation>
    </message>
    <message>
        <source>measure each server&apos;s delay in milliseconds</source>
        <translation>测量每个服务器的延迟（毫秒）</translation>
    </message>
    <message>
        <source>print the proxy core&apos;s version</source>
        <translation>输出代理核心的版本</translation>
    </message>
    <message>
        <source>show a conversion and a balanced build</source>
        <translation>演示一次转换和一次负载均衡配置</translation>
    </message>
    <message>
        <source>sign in (password on standard input)</source>
        <translation>登录（从标准输入读取密码）</translation>
    </message>
    <message>
        <source>refresh the subscription and the server list</source>
        <translation>刷新套餐和服务器列表</translation>
    </message>
    <message>
        <source>download and store a server list</source>
        <translation>下载并保存服务器列表</translation>
    </message>
    <message>
        <source>list the stored servers (position, flag, name, protocol)</source>
        <translation>列出已保存的服务器（位置、旗帜、名称、协议）</translation>
    </message>
    <message>
        <source>choose the server at position N (-1: automatic)</source>
        <translation>选择位置 N 的服务器（-1：自动）</translation>
    </message>
    <message>
        <source>sign out</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>usage: %1</source>
        <translation>用法：%1</translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation>未知命令 &quot;%1&quot;</translation>
    </message>
    <message>
        <source>deployment settings: %1</source>
        <translation>部署设置：%1</translation>
    </message>
    <message>
        <source>%1 needs a port (0: any free port)</source>
        <translation>%1 需要端口号（0：任意空闲端口）</translation>
    </message>
    <message>
        <source>%1 needs a port from 0 to 65535, got &quot;%2&quot;</source>
        <translation>%1 需要 0 到 65535 之间的端口号，而不是 &quot;%2&quot;</translation>
    </message>
    <message>
        <source>--type needs proxy, systemProxy or vpn</source>
        <translation>--type 需要 proxy、systemProxy 或 vpn</translation>
    </message>
    <message>
        <source>unknown connection type &quot;%1&quot;</source>
        <translation>未知的连接类型 &quot;%1&quot;</translation>
    </message>
    <message>
        <source>no servers stored: run sync or import, or give a server TEXT</source>
        <translation>没有已保存的服务器：请运行 sync 或 import，或提供服务器 TEXT</translation>
    </message>
    <message>
        <source>server: %1</source>
        <extracomment>%1 is the name of the server connected to.</extracomment>
        <translation>服务器：%1</translation>
    </message>
    <message>
        <source>TUN mode needs administrator rights: run orvelvpn-cli as root (sudo), or use --type proxy or --type systemProxy</source>
        <translation>TUN 模式需要管理员权限：请以 root 身份（sudo）运行 orvelvpn-cli，或使用 --type proxy 或 --type systemProxy</translation>
    </message>
    <message>
        <source>the proxy core could not be started: %1</source>
        <translation>无法启动代理核心：%1</translation>
    </message>
    <message>
        <source>could not set up the handling of SIGINT and SIGTERM</source>
        <translation>无法设置 SIGINT 和 SIGTERM 的处理</translation>
    </message>
    <message>
        <source>delay needs at least one server TEXT</source>
        <translation>delay 至少需要一个服务器 TEXT</translation>
    </message>
    <message>
        <source>login takes the e-mail address; the password comes on standard input</source>
        <translation>login 需要电子邮件地址；密码从标准输入读取</translation>
    </message>
    <message>
        <source>the e-mail address is empty</source>
        <translation>电子邮件地址为空</translation>
    </message>
    <message>
        <source>no password on standard input</source>
        <translation>标准输入中没有密码</translation>
    </message>
    <message>
        <source>sync takes no arguments</source>
        <translation>sync 不接受参数</translation>
    </message>
    <message>
        <source>the session has expired: sign in again</source>
        <translation>登录已过期：请重新登录</translation>
    </message>
    <message>
        <source>the automatic server list update failed: %1</source>
        <translation>自动更新服务器列表失败：%1</translation>
    </message>
    <message>
        <source>import takes one URL</source>
        <translation>import 只接受一个 URL</translation>
    </message>
    <message>
        <source>servers: unknown argument &quot;%1&quot;</source>
        <translation>servers：未知参数 &quot;%1&quot;</translation>
    </message>
    <message>
        <source>no servers stored: run sync or import</source>
        <translation>没有已保存的服务器：请运行 sync 或 import</translation>
    </message>
    <message>
        <source>use takes a position from &quot;servers&quot; (-1 for an automatic choice)</source>
        <translation>use 需要 &quot;servers&quot; 中的位置（-1 表示自动选择）</translation>
    </message>
    <message>
        <source>no server at position &quot;%1&quot; (%2 stored)</source>
        <translation>位置 &quot;%1&quot; 没有服务器（已保存 %2 个）</translation>
    </message>
    <message>
        <source>automatic choice</source>
        <translation>自动选择</translation>
    </message>
    <message>
        <source>server %1: %2</source>
        <translation>服务器 %1：%2</translation>
    </message>
    <message>
        <source>remove what a lost or crashed TUN connection left
(the kill switch&apos;s block, routes, resolver)</source>
        <translation>移除丢失或崩溃的 TUN 连接留下的内容
（终止开关的拦截、路由、解析器设置）</translation>
    </message>
    <message>
        <source>the kill switch still blocks all traffic; run &quot;orvelvpn-cli disconnect&quot; to remove the block</source>
        <translation>终止开关仍在拦截所有流量；运行 &quot;orvelvpn-cli disconnect&quot; 以解除拦截</translation>
    </message>
    <message>
        <source>the connection was lost (%1); the kill switch keeps blocking all traffic. Connect again, or run &quot;orvelvpn-cli disconnect&quot; to remove the block</source>
        <extracomment>%1 is why the connection ended.</extracomment>
        <translation>连接已丢失（%1）；终止开关继续拦截所有流量。请重新连接，或运行 &quot;orvelvpn-cli disconnect&quot; 以解除拦截</translation>
    </message>
    <message>
        <source>the connection was lost (%1)</source>
        <extracomment>%1 is why the connection ended.</extracomment>
        <translation>连接已丢失（%1）</translation>
    </message>
    <message>
        <source>disconnect takes no arguments</source>
        <translation>disconnect 不接受参数</translation>
    </message>
    <message>
        <source>disconnected: nothing is left of the last connection (block, routes, resolver)</source>
        <translation>已断开：上次连接未留下任何内容（拦截、路由、解析器设置）</translation>
    </message>
    <message>
        <source>could not remove what the last connection left: %1</source>
        <extracomment>%1 says why (for example: a tunnel is running).</extracomment>
        <translation>无法移除上次连接留下的内容：%1</translation>
    </message>
    <message>
        <source>the terminal was closed</source>
        <translation>终端已关闭</translation>
    </message>
    <message>
        <source>&quot;-&quot; reads the servers from standard input and takes no others</source>
        <translation>“-” 从标准输入读取服务器，不能再指定其他服务器</translation>
    </message>
    <message>
        <source>no server text on standard input</source>
        <translation>标准输入中没有服务器文本</translation>
    </message>
</context>
<context>
    <name>HomeController</name>
    <message>
        <source>Chưa có gói đăng ký, vui lòng mua gói và thử lại !!</source>
        <translation>您还没有套餐，请购买后重试！</translation>
    </message>
    <message>
        <source>Gói đăng ký đã hết hạn, vui lòng gia hạn và tải lại thông tin !!</source>
        <translation>套餐已过期，请续费后重新加载信息！</translation>
    </message>
    <message>
        <source>Đã Hết Đăng Nhập, Vui Lòng Đăng Nhập Lại !!</source>
        <translation>登录已过期，请重新登录！</translation>
    </message>
</context>
</TS>
