<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>MultiPylon</name>
    <message>
        <source>@formats</source>
        <translation>%s Operation
ExecCmd=%d not support yet
Click Cmd=0x%x,Unknow
Open PC Device Manager Failed ErrCode=%d
%s is not available in this build
Sorry, Can't Find Log Path %s
MultiPylon-Belmoric Build Version %s
PylonGang-Tamsword Build Version %s
Can't do the command = %s
%d %s Connected
    SKT%lld [ %llX ] Current:%-8lld, Limited:%-8lld, FailCount:%-8lld, Warning:%-6lld
Can't find DevSN=%s at scanned queue
DevSN=%s is not idle, Not select it please
%s update not complete, do you want to quit?
%s SD test not complete, do you want to quit?
Setting %s
The SNC belong to %s is not match with the project opened , Do you want to continue?
DataSize&gt;256Bytes, Only Show ByteSum=0x%08X
Site%02d
%s settings are not available in this build
Load CheckSum Dll Failed, ErrCode=%d
Export %s failed
Can't create files in the buffer folder %s (%s), choose another one under Settings &gt; Log &amp; Buffer
Can't create the buffer folder %s (%s), choose another one under Settings &gt; Log &amp; Buffer
Can't make the chip file folder %s (%s), the project is not loaded
Can't write the chip file %s (%s), the project is not loaded
SNC File %s is damaged, the SN progress of this project is unknown; check it, or remove it to start from index 1
Scan completed, %d Sites be scanned!
The firmware is older than the one on the %s, do you want to continue?
SiteSN:%-16s , Alias:%s
BottomBoard : %s [ %016llX ]
    SKT%u [ %016llX ] Current:%-8d, Limited:%-8d, FailCount:%-8d
Total Pass: %-8d
Total Fail: %-8d
%s failed, %s
Download Project Failed: %s
[%s]Click Start Button...
EventName %s, OutJson=%s
Start %s
%s pass
%s failed
End %s
%s not support yet
Do Command=%d error
%s failed, RtnCode:%d
Countdown remain zero, Work completed, Limit count=%d
Adapters enable changes, Sync to the Programmer, Active:0x%02X
Adapters enable changes, Download Chip Option failed, Ret=%d
MES Setting: Retry when failure occurs, RetryCnt=%d
[Site:%s] SNScan numbers are scanned by the operator, a remote job scans none
Set SNMultiDirect Mode failed, Ret=%d
[Site:%s] SN generator %s is not set up without its window, no SN for a remote job
[Site:%s] All Socket fetch SN Failed
[Site:%s]Communication Failed
[Site:%s] SKT mask 0x%02X got no SN, a remote job programs no chip without its SN
SN Index=%d was given out by another program meanwhile, the job does not start
Server return uid check result,there is a repeat, skt=%d
Get SN value failed, ProgramIdx:%d, SKTIdx:%d, DevSN:%s
Client recv check_repeat_json=%s
Fetching SN Scan failed, Adapter Index=%d, DevSN=%s
Cancel fetching SN Scan, Adapter Index=%d, DevSN=%s
[Site:%s] the serial numbers were not checked with the server
[Site:%s] the server's serial-number groups are too large
SKT[%d]:verify failed, is not matched in database
==================Set SNMultiDirect Mode failed, Ret=%d
%s is not support
Site type mismatch, The project is suit for %s
The project is bind to %s, Can't be load to %s
SN Config: Load %s.dll failed, ErrCode=%d
SN ledger %s cannot be used (%s), no SN is given out
The SN of index %u to %u are on chips already, and no SN is left in the range, which ends at index %u
The SN of index %u to %u are on chips already, programming goes on from index %u
SNC File %s, which keeps the SN progress of the project's SN config, is damaged or holds another SN config; check it, the SN config is not saved
SNC File %s, which keeps the SN progress of the project's SN config, is at index %u, beyond Index to Program %u; the SN config is not saved, so that no SN is given out twice
SNC File %s is used by another program, which gives out its serial numbers; it can be used here once that program lets it go
SNC File %s cannot be held for this program alone (%s), no serial number is given out from it
SNC File %s keeps the SN progress of a project's SN config, another SN config is not saved into it; choose another file
SNC File %s is damaged: its break point, program index %u, lies outside its range %u to %u
SNC File %s is damaged: its reuse queue holds index %u, not given out before its break point %u
load dll failed, the path of  dll is  %s , error code =%d, please check</translation>
    </message>
    <message>
        <source>Buffer</source>
        <translation>缓冲区</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自动化</translation>
    </message>
    <message>
        <source>Buffer...</source>
        <translation>缓冲区...</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>选择...</translation>
    </message>
    <message>
        <source>Erase</source>
        <translation>擦除</translation>
    </message>
    <message>
        <source>Erase...</source>
        <translation>擦除...</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>编程</translation>
    </message>
    <message>
        <source>Program...</source>
        <translation>编程...</translation>
    </message>
    <message>
        <source>Blank</source>
        <translation>查空</translation>
    </message>
    <message>
        <source>Blank...</source>
        <translation>查空...</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>校验</translation>
    </message>
    <message>
        <source>Verify...</source>
        <translation>校验...</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>Read...</source>
        <translation>读取...</translation>
    </message>
    <message>
        <source>Secure</source>
        <translation>加密</translation>
    </message>
    <message>
        <source>Secure...</source>
        <translation>加密...</translation>
    </message>
    <message>
        <source>Illegal</source>
        <translation>非法检测</translation>
    </message>
    <message>
        <source>Illegal...</source>
        <translation>非法检测...</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Option...</source>
        <translation>选项...</translation>
    </message>
    <message>
        <source>Config</source>
        <translation>配置</translation>
    </message>
    <message>
        <source>Config...</source>
        <translation>配置...</translation>
    </message>
    <message>
        <source>eMMC</source>
        <translation>eMMC</translation>
    </message>
    <message>
        <source>eMMC Config...</source>
        <translation>eMMC 配置...</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Information...</source>
        <translation>信息...</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>打开工程</translation>
    </message>
    <message>
        <source>Open Project...</source>
        <translation>打开工程...</translation>
    </message>
    <message>
        <source>Create/Edit Project</source>
        <translation>创建/编辑工程</translation>
    </message>
    <message>
        <source>Create/Edit Project...</source>
        <translation>创建/编辑工程...</translation>
    </message>
    <message>
        <source>Save Project</source>
        <translation>保存工程</translation>
    </message>
    <message>
        <source>Save Project...</source>
        <translation>保存工程...</translation>
    </message>
    <message>
        <source>Download Project</source>
        <translation>下载工程</translation>
    </message>
    <message>
        <source>Download Project...</source>
        <translation>下载工程...</translation>
    </message>
    <message>
        <source>Web Site: www.belmoric.example</source>
        <translation>网站: www.belmoric.example</translation>
    </message>
    <message>
        <source>Belmoric Programming Systems, Industrial Park 7</source>
        <translation>Belmoric 编程系统, 工业园 7 号</translation>
    </message>
    <message>
        <source>Support: support@belmoric.example</source>
        <translation>技术支持: support@belmoric.example</translation>
    </message>
    <message>
        <source>Production-line device programmer control</source>
        <translation>生产线烧录器控制</translation>
    </message>
    <message>
        <source>About PylonGang</source>
        <translation>关于 PylonGang</translation>
    </message>
    <message>
        <source>  SVN:%1</source>
        <translation>  SVN:%1</translation>
    </message>
    <message>
        <source>Web Site: %1</source>
        <translation>网站: %1</translation>
    </message>
    <message>
        <source>Support: %1</source>
        <translation>技术支持: %1</translation>
    </message>
    <message>
        <source>Notify Enable When the Current Count is larger than the Setting</source>
        <translation>当前计数超过设定值时启用提醒</translation>
    </message>
    <message>
        <source>Use Absolute Value</source>
        <translation>使用绝对值</translation>
    </message>
    <message>
        <source>Absolute Value:</source>
        <translation>绝对值:</translation>
    </message>
    <message>
        <source>Percent Value:</source>
        <translation>百分比:</translation>
    </message>
    <message>
        <source>Please enter an integer between 0 and 100.</source>
        <translation>请输入 0 到 100 之间的整数。</translation>
    </message>
    <message>
        <source>Please enter an integer.</source>
        <translation>请输入整数。</translation>
    </message>
    <message>
        <source>Word Address</source>
        <translation>字地址</translation>
    </message>
    <message>
        <source>Bigendian</source>
        <translation>大端</translation>
    </message>
    <message>
        <source>Device Information</source>
        <translation>器件信息</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名称:</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>厂商:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>类型:</translation>
    </message>
    <message>
        <source>Driver:</source>
        <translation>驱动:</translation>
    </message>
    <message>
        <source>Driver Version:</source>
        <translation>驱动版本:</translation>
    </message>
    <message>
        <source>Package:</source>
        <translation>封装:</translation>
    </message>
    <message>
        <source>Adapter:</source>
        <translation>适配座:</translation>
    </message>
    <message>
        <source>FPGA File1:</source>
        <translation>FPGA 文件1:</translation>
    </message>
    <message>
        <source>FPGA File2:</source>
        <translation>FPGA 文件2:</translation>
    </message>
    <message>
        <source>Algo IC:</source>
        <translation>算法 IC:</translation>
    </message>
    <message>
        <source>Buffer Size:</source>
        <translation>缓冲区大小:</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Scan the sites which are connected via usb</source>
        <translation>扫描通过 USB 连接的站点</translation>
    </message>
    <message>
        <source>Scan the sites which are connected via ethernet</source>
        <translation>扫描通过以太网连接的站点</translation>
    </message>
    <message>
        <source>Scan and connect the sites when the software starts</source>
        <translation>软件启动时扫描并连接站点</translation>
    </message>
    <message>
        <source>Broadcast address:</source>
        <translation>广播地址:</translation>
    </message>
    <message>
        <source>Please input a valid broadcast address</source>
        <translation>请输入有效的广播地址</translation>
    </message>
    <message>
        <source>Files Imports</source>
        <translation>导入文件</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Language had been changed, The software should be restarted.</source>
        <translation>语言已更改, 软件需要重新启动。</translation>
    </message>
    <message>
        <source>Log Filter</source>
        <translation>日志过滤</translation>
    </message>
    <message>
        <source>Site Alias:</source>
        <translation>站点别名:</translation>
    </message>
    <message>
        <source>( Input &quot;All&quot; means show all log messages )</source>
        <translation>( 输入 &quot;All&quot; 表示显示所有日志 )</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Please input the site alais</source>
        <translation>请输入站点别名</translation>
    </message>
    <message>
        <source>The site alias holds at most 32 characters</source>
        <translation>站点别名最多 32 个字符</translation>
    </message>
    <message>
        <source>Log path:</source>
        <translation>日志路径:</translation>
    </message>
    <message>
        <source>Log size (MB):</source>
        <translation>日志大小 (MB):</translation>
    </message>
    <message>
        <source>Keep logs (days, 0 keeps forever):</source>
        <translation>日志保留天数 (0 表示永久保留):</translation>
    </message>
    <message>
        <source>Buffer path:</source>
        <translation>缓冲区路径:</translation>
    </message>
    <message>
        <source>Save the report automatically</source>
        <translation>自动保存报告</translation>
    </message>
    <message>
        <source>Save each report in a file of its own</source>
        <translation>每个报告单独保存为一个文件</translation>
    </message>
    <message>
        <source>Save the adapter information</source>
        <translation>保存适配座信息</translation>
    </message>
    <message>
        <source>Create a new log when a project is loaded</source>
        <translation>加载工程时新建日志</translation>
    </message>
    <message>
        <source>Report format</source>
        <translation>报告格式</translation>
    </message>
    <message>
        <source>Html</source>
        <translation>HTML 网页</translation>
    </message>
    <message>
        <source>JsonFile</source>
        <translation>JSON 文件</translation>
    </message>
    <message>
        <source>Please select log path</source>
        <translation>请选择日志路径</translation>
    </message>
    <message>
        <source>Please select buffer create path</source>
        <translation>请选择缓冲区创建路径</translation>
    </message>
    <message>
        <source>Please input the log path, it cannot be empty</source>
        <translation>请输入日志路径, 不能为空</translation>
    </message>
    <message>
        <source>Please input the buffer path, it cannot be empty</source>
        <translation>请输入缓冲区路径, 不能为空</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码:</translation>
    </message>
    <message>
        <source>Sorry, The Password Must Contain 6 Characters</source>
        <translation>对不起, 密码必须为 6 个字符</translation>
    </message>
    <message>
        <source>Operation Information</source>
        <translation>操作信息</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>器件:</translation>
    </message>
    <message>
        <source>CheckSum:</source>
        <translation>校验和:</translation>
    </message>
    <message>
        <source>Project:</source>
        <translation>工程:</translation>
    </message>
    <message>
        <source>Countdown:</source>
        <translation>倒计数:</translation>
    </message>
    <message>
        <source>Pass:</source>
        <translation>成功:</translation>
    </message>
    <message>
        <source>Fail:</source>
        <translation>失败:</translation>
    </message>
    <message>
        <source>Total:</source>
        <translation>总数:</translation>
    </message>
    <message>
        <source>Show Sequence</source>
        <translation>显示流程</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Site Manager</source>
        <translation>站点管理</translation>
    </message>
    <message>
        <source>Show Status</source>
        <translation>显示状态</translation>
    </message>
    <message>
        <source>%s Operation</source>
        <translation>%s 操作</translation>
    </message>
    <message>
        <source>Sequence</source>
        <translation>流程</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>详细</translation>
    </message>
    <message>
        <source>Reset Counter</source>
        <translation>计数清零</translation>
    </message>
    <message>
        <source>Set Countdown</source>
        <translation>设置倒计数</translation>
    </message>
    <message>
        <source>Serial Number Config</source>
        <translation>序列号配置</translation>
    </message>
    <message>
        <source>Reporter...</source>
        <translation>报告...</translation>
    </message>
    <message>
        <source>Sorry, Can't do site manage when the site is working</source>
        <translation>对不起, 站点工作时不能进行站点管理</translation>
    </message>
    <message>
        <source>Sorry, Can't exit when the site is working</source>
        <translation>对不起, 站点工作时不能退出</translation>
    </message>
    <message>
        <source>Sorry, Can't do setting when the site is working</source>
        <translation>对不起, 站点工作时不能进行设置</translation>
    </message>
    <message>
        <source>Sorry, Can't show reporter when the site is working</source>
        <translation>对不起, 站点工作时不能显示报告</translation>
    </message>
    <message>
        <source>Countdown remain zero, Work completed</source>
        <translation>倒计数已为零, 工作完成</translation>
    </message>
    <message>
        <source>Sound Enable</source>
        <translation>启用声音</translation>
    </message>
    <message>
        <source>Loop until error is clear</source>
        <translation>循环播放直到错误清除</translation>
    </message>
    <message>
        <source>Error sound:</source>
        <translation>错误提示音:</translation>
    </message>
    <message>
        <source>Pass sound:</source>
        <translation>成功提示音:</translation>
    </message>
    <message>
        <source>%1 log lines were not shown here (too many at once); the run log file has them</source>
        <translation>%1 行日志未在此显示 (一次过多); 运行日志文件中有记录</translation>
    </message>
    <message>
        <source>Standard MES</source>
        <translation>标准 MES</translation>
    </message>
    <message>
        <source>Production run in progress</source>
        <translation>正在生产</translation>
    </message>
    <message>
        <source>Tool Bar</source>
        <translation>工具栏</translation>
    </message>
    <message>
        <source>Project Bar</source>
        <translation>工程栏</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>器件</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>工程</translation>
    </message>
    <message>
        <source>Utilities</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>Sites</source>
        <translation>站点</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>ExecCmd=%d not support yet</source>
        <translation>暂不支持命令 ExecCmd=%d</translation>
    </message>
    <message>
        <source>Project not open yet, Please load project first</source>
        <translation>工程尚未打开, 请先加载工程</translation>
    </message>
    <message>
        <source>Click Cmd=0x%x,Unknow</source>
        <translation>点击命令=0x%x, 未知</translation>
    </message>
    <message>
        <source>Task Setting had been canceled</source>
        <translation>任务设置已取消</translation>
    </message>
    <message>
        <source>Connect Automatic Device Failed</source>
        <translation>连接自动化设备失败</translation>
    </message>
    <message>
        <source>Disconnect automatic device failed</source>
        <translation>断开自动化设备失败</translation>
    </message>
    <message>
        <source>Verify Factory Mode Password</source>
        <translation>验证工厂模式密码</translation>
    </message>
    <message>
        <source>Factory Mode Protect...</source>
        <translation>工厂模式保护...</translation>
    </message>
    <message>
        <source>Factory Mode Unprotect...</source>
        <translation>工厂模式解除保护...</translation>
    </message>
    <message>
        <source>Open PC Device Manager Failed ErrCode=%d</source>
        <translation>打开 PC 设备管理器失败 ErrCode=%d</translation>
    </message>
    <message>
        <source>Do you want to restart the software?</source>
        <translation>确定要重新启动软件吗?</translation>
    </message>
    <message>
        <source>Sorry, Factory mode unprotected password error</source>
        <translation>对不起, 工厂模式解除保护密码错误</translation>
    </message>
    <message>
        <source>No Programmer Had Been Connected, Please Connected First</source>
        <translation>尚未连接烧录器, 请先连接</translation>
    </message>
    <message>
        <source>Operation window</source>
        <translation>操作窗口</translation>
    </message>
    <message>
        <source>BlankCheck...</source>
        <translation>查空...</translation>
    </message>
    <message>
        <source>eMMC Option...</source>
        <translation>eMMC 选项...</translation>
    </message>
    <message>
        <source>Serial Number...</source>
        <translation>序列号...</translation>
    </message>
    <message>
        <source>Firmware Update...</source>
        <translation>固件升级...</translation>
    </message>
    <message>
        <source>Firmware Update</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>Adapter Information...</source>
        <translation>适配座信息...</translation>
    </message>
    <message>
        <source>Adapter Counter...</source>
        <translation>适配座计数...</translation>
    </message>
    <message>
        <source>PC Device Manager...</source>
        <translation>PC 设备管理器...</translation>
    </message>
    <message>
        <source>Restart Software</source>
        <translation>重启软件</translation>
    </message>
    <message>
        <source>SN Setting</source>
        <translation>序列号设置</translation>
    </message>
    <message>
        <source>SDCard Test</source>
        <translation>SD 卡测试</translation>
    </message>
    <message>
        <source>Manager...</source>
        <translation>管理...</translation>
    </message>
    <message>
        <source>Site manager</source>
        <translation>站点管理</translation>
    </message>
    <message>
        <source>Log Filter...</source>
        <translation>日志过滤...</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>About PylonGang...</source>
        <translation>关于 PylonGang...</translation>
    </message>
    <message>
        <source>%s is not available in this build</source>
        <translation>%s 在此版本中不可用</translation>
    </message>
    <message>
        <source>Server Mode</source>
        <translation>服务器模式</translation>
    </message>
    <message>
        <source>Sorry, Can't Find Log Path %s</source>
        <translation>对不起, 找不到日志路径 %s</translation>
    </message>
    <message>
        <source>Demo Mode</source>
        <translation>演示模式</translation>
    </message>
    <message>
        <source>MultiPylon-Belmoric Build Version %s</source>
        <translation>MultiPylon-Belmoric 构建版本 %s</translation>
    </message>
    <message>
        <source>Log &amp;&amp; Buffer</source>
        <translation>日志和缓冲区</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>声音</translation>
    </message>
    <message>
        <source>Notify</source>
        <translation>提醒</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>UID Log</source>
        <translation>UID 日志</translation>
    </message>
    <message>
        <source>Tamsword Gang Programmers, Harbour Road 12</source>
        <translation>Tamsword Gang 烧录器, 港口路 12 号</translation>
    </message>
    <message>
        <source>PylonGang-Tamsword Build Version %s</source>
        <translation>PylonGang-Tamsword 构建版本 %s</translation>
    </message>
    <message>
        <source>Verify Project Password</source>
        <translation>验证工程密码</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Chip:</source>
        <translation>芯片:</translation>
    </message>
    <message>
        <source>Checksum:</source>
        <translation>校验和:</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>文件:</translation>
    </message>
    <message>
        <source>FilesInfo</source>
        <translation>文件信息</translation>
    </message>
    <message>
        <source>Programmer Project(*.pyj)</source>
        <translation>烧录器工程(*.pyj)</translation>
    </message>
    <message>
        <source>The Operator cancel the operation</source>
        <translation>操作员取消了操作</translation>
    </message>
    <message>
        <source>Can't do the command = %s</source>
        <translation>不能执行命令 = %s</translation>
    </message>
    <message>
        <source>Sorry, MES is enable, but the Manufacturer is not support</source>
        <translation>对不起, MES 已启用, 但不支持该厂商</translation>
    </message>
    <message>
        <source>Project is loading, Please try again later</source>
        <translation>工程正在加载, 请稍后再试</translation>
    </message>
    <message>
        <source>Countdown work not completed, Are you sure to quit?</source>
        <translation>倒计数工作尚未完成, 确定要退出吗?</translation>
    </message>
    <message>
        <source>SN program job not completed, Are you sure to quit?</source>
        <translation>序列号烧录任务尚未完成, 确定要退出吗?</translation>
    </message>
    <message>
        <source>%d %s Connected</source>
        <translation>已连接 %d 个%s</translation>
    </message>
    <message>
        <source>Site</source>
        <translation>站点</translation>
    </message>
    <message>
        <source>Adapter Information</source>
        <translation>适配座信息</translation>
    </message>
    <message>
        <source>Site Select:</source>
        <translation>选择站点:</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>上传</translation>
    </message>
    <message>
        <source>Adapter ID:</source>
        <translation>适配座 ID:</translation>
    </message>
    <message>
        <source>Serial String:</source>
        <translation>序列号字符串:</translation>
    </message>
    <message>
        <source>Adapter Version:</source>
        <translation>适配座版本:</translation>
    </message>
    <message>
        <source>Nuber of Site:</source>
        <translation>站点数:</translation>
    </message>
    <message>
        <source>Date:</source>
        <translation>日期:</translation>
    </message>
    <message>
        <source>Limit Count:</source>
        <translation>限制次数:</translation>
    </message>
    <message>
        <source>Current Count:</source>
        <translation>当前次数:</translation>
    </message>
    <message>
        <source>Fail Count:</source>
        <translation>失败次数:</translation>
    </message>
    <message>
        <source>Pin Map Setting</source>
        <translation>引脚映射设置</translation>
    </message>
    <message>
        <source>Please connect at least one site first!</source>
        <translation>请先连接至少一个站点!</translation>
    </message>
    <message>
        <source>Get adapter information failed</source>
        <translation>获取适配座信息失败</translation>
    </message>
    <message>
        <source>Adpter Counter</source>
        <translation>适配座计数</translation>
    </message>
    <message>
        <source>Excel File:</source>
        <translation>Excel 文件:</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Save Adapter Counter Failed</source>
        <translation>保存适配座计数失败</translation>
    </message>
    <message>
        <source>Save Adapter Counter Pass</source>
        <translation>保存适配座计数成功</translation>
    </message>
    <message>
        <source>Adapter Counter</source>
        <translation>适配座计数</translation>
    </message>
    <message>
        <source>********************  Adapter Counter Notification   ********************</source>
        <translation>********************  适配座计数提醒   ********************</translation>
    </message>
    <message>
        <source>    SKT%lld [ %llX ] Current:%-8lld, Limited:%-8lld, FailCount:%-8lld, Warning:%-6lld</source>
        <translation>    座%lld [ %llX ] 当前次数:%-8lld, 限制次数:%-8lld, 失败次数:%-8lld, 提醒次数:%-6lld</translation>
    </message>
    <message>
        <source>Adapters over warning</source>
        <translation>超过警告值的适配座</translation>
    </message>
    <message>
        <source>TestLoop Setting</source>
        <translation>循环测试设置</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Stop When Failed</source>
        <translation>失败时停止</translation>
    </message>
    <message>
        <source>Interval:</source>
        <translation>间隔:</translation>
    </message>
    <message>
        <source>Count Limit:</source>
        <translation>次数限制:</translation>
    </message>
    <message>
        <source>Start Count:</source>
        <translation>起始次数:</translation>
    </message>
    <message>
        <source>Please enter an integer between 0 and 3600.</source>
        <translation>请输入 0 到 3600 之间的整数。</translation>
    </message>
    <message>
        <source>Countdown Setting</source>
        <translation>倒计数设置</translation>
    </message>
    <message>
        <source>Limit Value:</source>
        <translation>限制值:</translation>
    </message>
    <message>
        <source>(Zero means disabled)</source>
        <translation>(0 表示禁用)</translation>
    </message>
    <message>
        <source>Start Value:</source>
        <translation>起始值:</translation>
    </message>
    <message>
        <source>Current Value:</source>
        <translation>当前值:</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>禁用</translation>
    </message>
    <message>
        <source>Sorry, The Start Value Must Less Than Limit One</source>
        <translation>对不起, 起始值必须小于限制值</translation>
    </message>
    <message>
        <source>GANG16 Adapter Active Setting</source>
        <translation>GANG16 适配座激活设置</translation>
    </message>
    <message>
        <source>SKT%1</source>
        <translation>座%1</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Select None</source>
        <translation>全不选</translation>
    </message>
    <message>
        <source>Gang16 Setting Error, DevInfo=NULL</source>
        <translation>Gang16 设置错误, DevInfo=NULL</translation>
    </message>
    <message>
        <source>PylonDev=NULL, Please connect the site first</source>
        <translation>PylonDev=NULL, 请先连接站点</translation>
    </message>
    <message>
        <source>Set Gang16 adapter active successfully</source>
        <translation>设置 Gang16 适配座激活成功</translation>
    </message>
    <message>
        <source>Set Gang16 adapter active failed</source>
        <translation>设置 Gang16 适配座激活失败</translation>
    </message>
    <message>
        <source>Adpter Notification</source>
        <translation>适配座提醒</translation>
    </message>
    <message>
        <source>Show Adapter Information</source>
        <translation>显示适配座信息</translation>
    </message>
    <message>
        <source>I Know</source>
        <translation>我知道了</translation>
    </message>
    <message>
        <source>Some Adapters are reached the count of warning</source>
        <translation>部分适配座已达到警告次数</translation>
    </message>
    <message>
        <source>Reporter</source>
        <translation>报告</translation>
    </message>
    <message>
        <source>Clear Statistic</source>
        <translation>清除统计</translation>
    </message>
    <message>
        <source>Save Reporter Successfully</source>
        <translation>保存报告成功</translation>
    </message>
    <message>
        <source>Save Reporter Failed</source>
        <translation>保存报告失败</translation>
    </message>
    <message>
        <source>Are you sure to clear the statistic?</source>
        <translation>确定要清除统计吗?</translation>
    </message>
    <message>
        <source>Brief</source>
        <translation>摘要</translation>
    </message>
    <message>
        <source>Detached</source>
        <translation>已断开</translation>
    </message>
    <message>
        <source>The programmer is not connected</source>
        <translation>烧录器未连接</translation>
    </message>
    <message>
        <source>SiteSN:</source>
        <translation>站点序列号:</translation>
    </message>
    <message>
        <source>SiteAlias:</source>
        <translation>站点别名:</translation>
    </message>
    <message>
        <source>Adapter Active</source>
        <translation>适配座激活</translation>
    </message>
    <message>
        <source>Pass/Fail</source>
        <translation>成功/失败</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Adapter Active Enable</source>
        <translation>启用适配座激活</translation>
    </message>
    <message>
        <source>Adapter Active All</source>
        <translation>激活全部适配座</translation>
    </message>
    <message>
        <source>Adapter Active None</source>
        <translation>全部适配座不激活</translation>
    </message>
    <message>
        <source>Init Site Environment</source>
        <translation>初始化站点环境</translation>
    </message>
    <message>
        <source>TestLoop</source>
        <translation>循环测试</translation>
    </message>
    <message>
        <source>GANG16 Adpater Active Setting</source>
        <translation>GANG16 适配座激活设置</translation>
    </message>
    <message>
        <source>Site %1</source>
        <translation>站点 %1</translation>
    </message>
    <message>
        <source>%1 FAIL</source>
        <translation>%1 失败</translation>
    </message>
    <message>
        <source>FAIL</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Adapter Active Disable</source>
        <translation>禁用适配座激活</translation>
    </message>
    <message>
        <source>It's forbidden to disable the adapter when it's only has one</source>
        <translation>只有一个适配座时禁止禁用</translation>
    </message>
    <message>
        <source>OK</source>
        <comment>SD card status</comment>
        <translation>正常</translation>
    </message>
    <message>
        <source>IsSelect</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>SiteSN</source>
        <translation>站点序列号</translation>
    </message>
    <message>
        <source>SiteAlias</source>
        <translation>站点别名</translation>
    </message>
    <message>
        <source>SiteType</source>
        <translation>站点类型</translation>
    </message>
    <message>
        <source>SiteStatus</source>
        <translation>站点状态</translation>
    </message>
    <message>
        <source>SDStatus</source>
        <translation>SD 状态</translation>
    </message>
    <message>
        <source>SDSize(MB)</source>
        <translation>SD 大小(MB)</translation>
    </message>
    <message>
        <source>Get Site Information Error</source>
        <translation>获取站点信息错误</translation>
    </message>
    <message>
        <source>Scanned</source>
        <translation>已扫描</translation>
    </message>
    <message>
        <source>Select All Scanned</source>
        <translation>全选已扫描</translation>
    </message>
    <message>
        <source>Scanned:</source>
        <translation>已扫描:</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Select All Connected</source>
        <translation>全选已连接</translation>
    </message>
    <message>
        <source>Connected:</source>
        <translation>已连接:</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>扫描</translation>
    </message>
    <message>
        <source>Can't find DevSN=%s at scanned queue</source>
        <translation>在已扫描队列中找不到 DevSN=%s</translation>
    </message>
    <message>
        <source>DevSN=%s is not idle, Not select it please</source>
        <translation>DevSN=%s 不空闲, 请不要选择它</translation>
    </message>
    <message>
        <source>All selected site had been connected</source>
        <translation>所有选中的站点都已连接</translation>
    </message>
    <message>
        <source>Connected site:
</source>
        <translation>已连接站点:
</translation>
    </message>
    <message>
        <source>failed, others successfully</source>
        <translation>失败, 其它成功</translation>
    </message>
    <message>
        <source>It's scanning, Please wait and try again later</source>
        <translation>正在扫描, 请稍后再试</translation>
    </message>
    <message>
        <source>Please select one site first</source>
        <translation>请先选择一个站点</translation>
    </message>
    <message>
        <source>Job is doing, Can't Exit at this moment, Please try again later</source>
        <translation>任务正在进行, 现在不能退出, 请稍后再试</translation>
    </message>
    <message>
        <source>Environment Setting</source>
        <translation>环境设置</translation>
    </message>
    <message>
        <source>Environment Name:</source>
        <translation>环境变量名:</translation>
    </message>
    <message>
        <source>Environment Value:</source>
        <translation>环境变量值:</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Please enter the environment name first</source>
        <translation>请先输入环境变量名</translation>
    </message>
    <message>
        <source>Read the environment name failed</source>
        <translation>读取环境变量失败</translation>
    </message>
    <message>
        <source>Read the environment name successfully</source>
        <translation>读取环境变量成功</translation>
    </message>
    <message>
        <source>Write the environment name failed</source>
        <translation>写入环境变量失败</translation>
    </message>
    <message>
        <source>Write the environment name successfully</source>
        <translation>写入环境变量成功</translation>
    </message>
    <message>
        <source>Belmoric Programmer Firmware(*.fwm)</source>
        <translation>Belmoric 烧录器固件(*.fwm)</translation>
    </message>
    <message>
        <source>Belmoric MP Firmware(*.bin)</source>
        <translation>Belmoric MP 固件(*.bin)</translation>
    </message>
    <message>
        <source>%s update not complete, do you want to quit?</source>
        <translation>%s 升级未完成, 确定要退出吗?</translation>
    </message>
    <message>
        <source>SDCardTest</source>
        <translation>SD 卡测试</translation>
    </message>
    <message>
        <source>Loop Count:</source>
        <translation>循环次数:</translation>
    </message>
    <message>
        <source>Test Size(MB):</source>
        <translation>测试大小(MB):</translation>
    </message>
    <message>
        <source>%s SD test not complete, do you want to quit?</source>
        <translation>%s SD 测试未完成, 确定要退出吗?</translation>
    </message>
    <message>
        <source>Link Information</source>
        <translation>连接信息</translation>
    </message>
    <message>
        <source>USB Link</source>
        <translation>USB 连接</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>位置:</translation>
    </message>
    <message>
        <source>HardwareID:</source>
        <translation>硬件 ID:</translation>
    </message>
    <message>
        <source>Net Link</source>
        <translation>网络连接</translation>
    </message>
    <message>
        <source>MAC Addr:</source>
        <translation>MAC 地址:</translation>
    </message>
    <message>
        <source>IP Address:</source>
        <translation>IP 地址:</translation>
    </message>
    <message>
        <source>Net Mask:</source>
        <translation>子网掩码:</translation>
    </message>
    <message>
        <source>GateWay:</source>
        <translation>网关:</translation>
    </message>
    <message>
        <source>DNS:</source>
        <translation>DNS:</translation>
    </message>
    <message>
        <source>DHCP:</source>
        <translation>DHCP:</translation>
    </message>
    <message>
        <source>On</source>
        <translation>开</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>关</translation>
    </message>
    <message>
        <source>SN:</source>
        <translation>序列号:</translation>
    </message>
    <message>
        <source>Alias:</source>
        <translation>别名:</translation>
    </message>
    <message>
        <source>EnterMode:</source>
        <translation>进入模式:</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>状态:</translation>
    </message>
    <message>
        <source>ScanType:</source>
        <translation>扫描方式:</translation>
    </message>
    <message>
        <source>FirmwareVersion:</source>
        <translation>固件版本:</translation>
    </message>
    <message>
        <source>FirmwareDate:</source>
        <translation>固件日期:</translation>
    </message>
    <message>
        <source>SVNVersion:</source>
        <translation>SVN 版本:</translation>
    </message>
    <message>
        <source>BootVersion:</source>
        <translation>引导程序版本:</translation>
    </message>
    <message>
        <source>FlashSize:</source>
        <translation>闪存容量:</translation>
    </message>
    <message>
        <source>HardwareVersion:</source>
        <translation>硬件版本:</translation>
    </message>
    <message>
        <source>Site Information</source>
        <translation>站点信息</translation>
    </message>
    <message>
        <source>Basic Infomation</source>
        <translation>基本信息</translation>
    </message>
    <message>
        <source>Version Information</source>
        <translation>版本信息</translation>
    </message>
    <message>
        <source>Other Information</source>
        <translation>其它信息</translation>
    </message>
    <message>
        <source>Link Info</source>
        <translation>连接信息</translation>
    </message>
    <message>
        <source>Env Info</source>
        <translation>环境信息</translation>
    </message>
    <message>
        <source>RUNNING</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>Site Setting</source>
        <translation>站点设置</translation>
    </message>
    <message>
        <source>Basic</source>
        <translation>基本</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>时间:</translation>
    </message>
    <message>
        <source>Use Current Time(YYYY/MM/DD-HH-MM)</source>
        <translation>使用当前时间(YYYY/MM/DD-HH-MM)</translation>
    </message>
    <message>
        <source>5 Seconds</source>
        <translation>5 秒</translation>
    </message>
    <message>
        <source>10 Seconds</source>
        <translation>10 秒</translation>
    </message>
    <message>
        <source>30 Seconds</source>
        <translation>30 秒</translation>
    </message>
    <message>
        <source>60 Seconds</source>
        <translation>60 秒</translation>
    </message>
    <message>
        <source>Always On</source>
        <translation>常亮</translation>
    </message>
    <message>
        <source>Backlight:</source>
        <translation>背光:</translation>
    </message>
    <message>
        <source>Buzzer:</source>
        <translation>蜂鸣器:</translation>
    </message>
    <message>
        <source>ShowtimeTag:</source>
        <translation>显示时间标签:</translation>
    </message>
    <message>
        <source>Socket Lifetime Notification</source>
        <translation>烧录座寿命提醒</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>禁用</translation>
    </message>
    <message>
        <source>Percent</source>
        <translation>百分比</translation>
    </message>
    <message>
        <source>Absolute</source>
        <translation>绝对值</translation>
    </message>
    <message>
        <source>NotifyMode:</source>
        <translation>提醒方式:</translation>
    </message>
    <message>
        <source>Percent:</source>
        <translation>百分比:</translation>
    </message>
    <message>
        <source>Absolute:</source>
        <translation>绝对值:</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Setting %s</source>
        <translation>设置 %s</translation>
    </message>
    <message>
        <source>It's connecting via Net, All the parameters can't be changed</source>
        <translation>正通过网络连接, 所有参数都不能更改</translation>
    </message>
    <message>
        <source>The percent and absolute must between 0-4294967295</source>
        <translation>百分比和绝对值必须在 0-4294967295 之间</translation>
    </message>
    <message>
        <source>Please input a valid IP address</source>
        <translation>请输入有效的 IP 地址</translation>
    </message>
    <message>
        <source>PASS</source>
        <translation>通过</translation>
    </message>
    <message>
        <source>SNDB Save</source>
        <translation>序列号数据库保存</translation>
    </message>
    <message>
        <source>Enable UID</source>
        <translation>启用 UID</translation>
    </message>
    <message>
        <source>save_path:</source>
        <translation>保存路径:</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>生成</translation>
    </message>
    <message>
        <source>size err</source>
        <translation>大小错误</translation>
    </message>
    <message>
        <source>please wait init finished, and try again later</source>
        <translation>请等待初始化完成后再试</translation>
    </message>
    <message>
        <source>init failed, please check it</source>
        <translation>初始化失败, 请检查</translation>
    </message>
    <message>
        <source>please wait init finished</source>
        <translation>请等待初始化完成</translation>
    </message>
    <message>
        <source>SN Config</source>
        <translation>序列号配置</translation>
    </message>
    <message>
        <source>Query</source>
        <translation>查询</translation>
    </message>
    <message>
        <source>Get SER</source>
        <translation>导出序列号</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>加载</translation>
    </message>
    <message>
        <source>SNDB</source>
        <translation>序列号数据库</translation>
    </message>
    <message>
        <source>SN Generator:</source>
        <translation>序列号生成器:</translation>
    </message>
    <message>
        <source>Start Index:</source>
        <translation>起始序号:</translation>
    </message>
    <message>
        <source>Total Number:</source>
        <translation>总数:</translation>
    </message>
    <message>
        <source>Index to Program:</source>
        <translation>待烧录序号:</translation>
    </message>
    <message>
        <source>Chip Name:</source>
        <translation>芯片名称:</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Load SN generator failed</source>
        <translation>加载序列号生成器失败</translation>
    </message>
    <message>
        <source>Please enter an integer between 1 and 99999999.</source>
        <translation>请输入 1 到 99999999 之间的整数。</translation>
    </message>
    <message>
        <source>Sorry, The Index to Program must larger than Start Index</source>
        <translation>对不起, 待烧录序号必须大于起始序号</translation>
    </message>
    <message>
        <source>Sorry, The Start Index add the Total Number should less 100000000</source>
        <translation>对不起, 起始序号加总数必须小于 100000000</translation>
    </message>
    <message>
        <source>SN config can't be changed while serial numbers are being programmed</source>
        <translation>正在烧录序列号时不能更改序列号配置</translation>
    </message>
    <message>
        <source>Sorry, Please select a sn generator first</source>
        <translation>对不起, 请先选择序列号生成器</translation>
    </message>
    <message>
        <source>Sorry, the Start Index must &gt;=1</source>
        <translation>对不起, 起始序号必须 &gt;=1</translation>
    </message>
    <message>
        <source>Sorry, the Total Number must &gt;=1</source>
        <translation>对不起, 总数必须 &gt;=1</translation>
    </message>
    <message>
        <source>SN Config File(*.snc)</source>
        <translation>序列号配置文件(*.snc)</translation>
    </message>
    <message>
        <source>Save SN config successfully</source>
        <translation>保存序列号配置成功</translation>
    </message>
    <message>
        <source>Save SN config failed</source>
        <translation>保存序列号配置失败</translation>
    </message>
    <message>
        <source>Please select a sn generator first</source>
        <translation>请先选择序列号生成器</translation>
    </message>
    <message>
        <source>SN Module PreLoad Failed</source>
        <translation>序列号模块预加载失败</translation>
    </message>
    <message>
        <source>SN Configure File(*.ser)</source>
        <translation>序列号配置文件(*.ser)</translation>
    </message>
    <message>
        <source>Sorry, Save SER file failed</source>
        <translation>对不起, 保存序列号文件失败</translation>
    </message>
    <message>
        <source>Save SER file successfully</source>
        <translation>保存序列号文件成功</translation>
    </message>
    <message>
        <source>The SNC belong to %s is not match with the project opened , Do you want to continue?</source>
        <translation>属于 %s 的 SNC 与打开的工程不匹配, 是否继续?</translation>
    </message>
    <message>
        <source>Preloading SN module failed, Please Check!</source>
        <translation>预加载序列号模块失败, 请检查!</translation>
    </message>
    <message>
        <source>Enable break-point file </source>
        <translation>启用断点文件 </translation>
    </message>
    <message>
        <source>Don't allow to load the project</source>
        <translation>不允许加载该工程</translation>
    </message>
    <message>
        <source>Use SN config in the project</source>
        <translation>使用工程中的序列号配置</translation>
    </message>
    <message>
        <source>Transfer the SN config in the project to a SNC file,  And load it</source>
        <translation>将工程中的序列号配置转存为 SNC 文件并加载</translation>
    </message>
    <message>
        <source>CreatorMode</source>
        <translation>创建者模式</translation>
    </message>
    <message>
        <source>UserMode</source>
        <translation>用户模式</translation>
    </message>
    <message>
        <source>SN mode information save in:</source>
        <translation>序列号模式信息保存在:</translation>
    </message>
    <message>
        <source>SN Config Save</source>
        <translation>序列号配置保存</translation>
    </message>
    <message>
        <source>Save in current project</source>
        <translation>保存在当前工程中</translation>
    </message>
    <message>
        <source>Save in extern file</source>
        <translation>保存在外部文件中</translation>
    </message>
    <message>
        <source>Extern File</source>
        <translation>外部文件</translation>
    </message>
    <message>
        <source>Please select a file to save the configure</source>
        <translation>请选择保存配置的文件</translation>
    </message>
    <message>
        <source>SN Query</source>
        <translation>序列号查询</translation>
    </message>
    <message>
        <source>SN Address(h)</source>
        <translation>序列号地址(h)</translation>
    </message>
    <message>
        <source>SN Size(d)</source>
        <translation>序列号大小(d)</translation>
    </message>
    <message>
        <source>SN Value(h)</source>
        <translation>序列号值(h)</translation>
    </message>
    <message>
        <source>SN ASCII</source>
        <translation>序列号 ASCII</translation>
    </message>
    <message>
        <source>SN Index:</source>
        <translation>序列号序号:</translation>
    </message>
    <message>
        <source>SN Group:</source>
        <translation>序列号组:</translation>
    </message>
    <message>
        <source>Sorry, SN Index must &gt;=1</source>
        <translation>对不起, 序列号序号必须 &gt;=1</translation>
    </message>
    <message>
        <source>Fetch SN failed</source>
        <translation>获取序列号失败</translation>
    </message>
    <message>
        <source>Query SN failed</source>
        <translation>查询序列号失败</translation>
    </message>
    <message>
        <source>DataSize&gt;256Bytes, Only Show ByteSum=0x%08X</source>
        <translation>数据大小&gt;256字节, 只显示字节和=0x%08X</translation>
    </message>
    <message>
        <source>Print Enable</source>
        <translation>启用打印</translation>
    </message>
    <message>
        <source>Mode One(No Program)</source>
        <translation>模式一(不烧录)</translation>
    </message>
    <message>
        <source>Mode Two(Program)</source>
        <translation>模式二(烧录)</translation>
    </message>
    <message>
        <source>No Swap</source>
        <translation>不交换</translation>
    </message>
    <message>
        <source>Swap Byte:</source>
        <translation>交换字节:</translation>
    </message>
    <message>
        <source>Notice: After Modify Any Of These Option ,Please Reload Project Manually</source>
        <translation>注意: 修改其中任一选项后, 请手动重新加载工程</translation>
    </message>
    <message>
        <source>Client Connect Settings</source>
        <translation>客户端连接设置</translation>
    </message>
    <message>
        <source>Server IP:</source>
        <translation>服务器 IP:</translation>
    </message>
    <message>
        <source>Server Port:</source>
        <translation>服务器端口:</translation>
    </message>
    <message>
        <source>Current Command:</source>
        <translation>当前命令:</translation>
    </message>
    <message>
        <source>this site has been connected already</source>
        <translation>该站点已经连接</translation>
    </message>
    <message>
        <source>ip or port is error</source>
        <translation>IP 或端口错误</translation>
    </message>
    <message>
        <source>Connect Failed, Please Check it And Retry</source>
        <translation>连接失败, 请检查后重试</translation>
    </message>
    <message>
        <source>There is no setting to do</source>
        <translation>没有需要设置的内容</translation>
    </message>
    <message>
        <source>Please choose the automatic protocol, it cannot be empty</source>
        <translation>请选择自动化协议, 不能为空</translation>
    </message>
    <message>
        <source>Basic Setting</source>
        <translation>基本设置</translation>
    </message>
    <message>
        <source>Automatic Device Enable</source>
        <translation>启用自动化设备</translation>
    </message>
    <message>
        <source>Scan and connect the sites automatically </source>
        <translation>自动扫描并连接站点 </translation>
    </message>
    <message>
        <source>ChipOverLap</source>
        <translation>叠料检测</translation>
    </message>
    <message>
        <source>Automatic Protocal:</source>
        <translation>自动化协议:</translation>
    </message>
    <message>
        <source>Stop the site when failure occurs continuously</source>
        <translation>连续失败时停止该站点</translation>
    </message>
    <message>
        <source>(0 means no stop)</source>
        <translation>(0 表示不停止)</translation>
    </message>
    <message>
        <source>Site Map</source>
        <translation>站点映射</translation>
    </message>
    <message>
        <source>Site Alias</source>
        <translation>站点别名</translation>
    </message>
    <message>
        <source>Automatic Site Name</source>
        <translation>自动化站点名称</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Site%02d</source>
        <translation>站点%02d</translation>
    </message>
    <message>
        <source>KProtocal Setting</source>
        <translation>KProtocal 设置</translation>
    </message>
    <message>
        <source>EProtocal Setting</source>
        <translation>EProtocal 设置</translation>
    </message>
    <message>
        <source>Dravo Project Loader</source>
        <translation>Dravo 工程加载</translation>
    </message>
    <message>
        <source>Dravo Setting</source>
        <translation>Dravo 设置</translation>
    </message>
    <message>
        <source>Bar Code Database：</source>
        <translation>条形码数据库：</translation>
    </message>
    <message>
        <source>Software Code Database：</source>
        <translation>软件编码数据库：</translation>
    </message>
    <message>
        <source>Project Path：</source>
        <translation>工程路径：</translation>
    </message>
    <message>
        <source>Counter of retry when the command do failed:</source>
        <translation>命令失败时的重试次数:</translation>
    </message>
    <message>
        <source>Delay before retry:</source>
        <translation>重试前延时:</translation>
    </message>
    <message>
        <source>Uart Setting</source>
        <translation>串口设置</translation>
    </message>
    <message>
        <source>COM Port:</source>
        <translation>串口:</translation>
    </message>
    <message>
        <source>Excel MES Project Loader</source>
        <translation>Excel MES 工程加载</translation>
    </message>
    <message>
        <source>Excel MES Setting</source>
        <translation>Excel 表格 MES 设置</translation>
    </message>
    <message>
        <source>HandlerLink Setting</source>
        <translation>HandlerLink 设置</translation>
    </message>
    <message>
        <source>Protocal Negotiation</source>
        <translation>协议协商</translation>
    </message>
    <message>
        <source>Timeout : </source>
        <translation>超时 : </translation>
    </message>
    <message>
        <source>ms &gt;=0</source>
        <translation>毫秒 &gt;=0</translation>
    </message>
    <message>
        <source>Retry Counter:</source>
        <translation>重试次数:</translation>
    </message>
    <message>
        <source>Delay when failed:</source>
        <translation>失败时延时:</translation>
    </message>
    <message>
        <source>Standard MES Setting</source>
        <translation>标准 MES 设置</translation>
    </message>
    <message>
        <source>Demo Enable</source>
        <translation>启用演示</translation>
    </message>
    <message>
        <source>Automatic Enable</source>
        <translation>启用自动化</translation>
    </message>
    <message>
        <source>Electric Inspection For Remains</source>
        <translation>残留电检</translation>
    </message>
    <message>
        <source>PylonPath:</source>
        <translation>Pylon 路径:</translation>
    </message>
    <message>
        <source>DevType:</source>
        <translation>设备类型:</translation>
    </message>
    <message>
        <source>Load Mes Settings Failed</source>
        <translation>加载 MES 设置失败</translation>
    </message>
    <message>
        <source>Please select Prog path</source>
        <translation>请选择程序路径</translation>
    </message>
    <message>
        <source>MES Enable</source>
        <translation>启用 MES</translation>
    </message>
    <message>
        <source>Enable saving breakpoint</source>
        <translation>启用断点保存</translation>
    </message>
    <message>
        <source>MES first execute:</source>
        <translation>MES 首先执行:</translation>
    </message>
    <message>
        <source>Excel MES</source>
        <translation>Excel 表格 MES</translation>
    </message>
    <message>
        <source>No other settings needed</source>
        <translation>无需其它设置</translation>
    </message>
    <message>
        <source>%s settings are not available in this build</source>
        <translation>%s 设置在此版本中不可用</translation>
    </message>
    <message>
        <source>Excel File(*.xlsx)</source>
        <translation>Excel 文件(*.xlsx)</translation>
    </message>
    <message>
        <source>All Files(*.*)</source>
        <translation>所有文件(*.*)</translation>
    </message>
    <message>
        <source>Please select project path</source>
        <translation>请选择工程路径</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>操作员</translation>
    </message>
    <message>
        <source>Station number</source>
        <translation>工位号</translation>
    </message>
    <message>
        <source>SProtocal Settings</source>
        <translation>SProtocal 设置</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>端口:</translation>
    </message>
    <message>
        <source>Auto Machine:</source>
        <translation>自动机:</translation>
    </message>
    <message>
        <source>Please enter a positive integer.</source>
        <translation>请输入正整数。</translation>
    </message>
    <message>
        <source>SProtocal Task Setting</source>
        <translation>SProtocal 任务设置</translation>
    </message>
    <message>
        <source>Select Command To Send The Task Data:</source>
        <translation>选择发送任务数据的命令:</translation>
    </message>
    <message>
        <source>Command2 Setting</source>
        <translation>命令2 设置</translation>
    </message>
    <message>
        <source>Tape In</source>
        <translation>编带入料</translation>
    </message>
    <message>
        <source>Pass Lot:</source>
        <translation>通过批次:</translation>
    </message>
    <message>
        <source>Adapter Data:</source>
        <translation>适配座数据:</translation>
    </message>
    <message>
        <source>Tray Data:</source>
        <translation>料盘数据:</translation>
    </message>
    <message>
        <source>Tape Data:</source>
        <translation>编带数据:</translation>
    </message>
    <message>
        <source>X Position:</source>
        <translation>X 位置:</translation>
    </message>
    <message>
        <source>Y Position:</source>
        <translation>Y 位置:</translation>
    </message>
    <message>
        <source>Command3 Setting</source>
        <translation>命令3 设置</translation>
    </message>
    <message>
        <source>Supply Start Position Set</source>
        <translation>供料起始位置设置</translation>
    </message>
    <message>
        <source>OK Start Position Set</source>
        <translation>良品起始位置设置</translation>
    </message>
    <message>
        <source>NG Start Position Set</source>
        <translation>不良品起始位置设置</translation>
    </message>
    <message>
        <source>Tsk Path:</source>
        <translation>任务路径:</translation>
    </message>
    <message>
        <source>Supply X Position:</source>
        <translation>供料 X 位置:</translation>
    </message>
    <message>
        <source>Supply Y Position:</source>
        <translation>供料 Y 位置:</translation>
    </message>
    <message>
        <source>OK X Position:</source>
        <translation>良品 X 位置:</translation>
    </message>
    <message>
        <source>OK Y Position:</source>
        <translation>良品 Y 位置:</translation>
    </message>
    <message>
        <source>NG X Position:</source>
        <translation>不良品 X 位置:</translation>
    </message>
    <message>
        <source>NG Y Position:</source>
        <translation>不良品 Y 位置:</translation>
    </message>
    <message>
        <source>Reel Start Position:</source>
        <translation>料盘起始位置:</translation>
    </message>
    <message>
        <source>Command2</source>
        <translation>命令2</translation>
    </message>
    <message>
        <source>Command3</source>
        <translation>命令3</translation>
    </message>
    <message>
        <source>Adapter Data(*.Adp)</source>
        <translation>适配座数据(*.Adp)</translation>
    </message>
    <message>
        <source>Tray Data(*.Try)</source>
        <translation>料盘数据(*.Try)</translation>
    </message>
    <message>
        <source>Tape Data(*.Rel)</source>
        <translation>编带数据(*.Rel)</translation>
    </message>
    <message>
        <source>Task File(*.%1)</source>
        <translation>任务文件(*.%1)</translation>
    </message>
    <message>
        <source>Adapter Data</source>
        <translation>适配座数据</translation>
    </message>
    <message>
        <source>Tray Data</source>
        <translation>料盘数据</translation>
    </message>
    <message>
        <source>Tape Data</source>
        <translation>编带数据</translation>
    </message>
    <message>
        <source>Tsk Path</source>
        <translation>任务路径</translation>
    </message>
    <message>
        <source>Save File Pass</source>
        <translation>保存文件成功</translation>
    </message>
    <message>
        <source>Save File Fail</source>
        <translation>保存文件失败</translation>
    </message>
    <message>
        <source>Load Task Setting Pass</source>
        <translation>加载任务设置成功</translation>
    </message>
    <message>
        <source>Load Task Setting Fail</source>
        <translation>加载任务设置失败</translation>
    </message>
    <message>
        <source>HandlerTask(*.htask)</source>
        <translation>任务文件(*.htask)</translation>
    </message>
    <message>
        <source>SKT%1:</source>
        <translation>座%1:</translation>
    </message>
    <message>
        <source>Server Demo Setting</source>
        <translation>服务器演示设置</translation>
    </message>
    <message>
        <source>Delay:</source>
        <translation>延时:</translation>
    </message>
    <message>
        <source>Buffer Editor</source>
        <translation>缓冲区编辑器</translation>
    </message>
    <message>
        <source>Error: MultiBuf is empty, Check first!</source>
        <translation>错误: MultiBuf 为空, 请先检查!</translation>
    </message>
    <message>
        <source>Error: Buffer counter is zero</source>
        <translation>错误: 缓冲区数量为零</translation>
    </message>
    <message>
        <source>Edit Enable</source>
        <translation>使能编辑</translation>
    </message>
    <message>
        <source>Buffer operation (Read only)</source>
        <translation>缓冲区操作(只读)</translation>
    </message>
    <message>
        <source>Goto</source>
        <translation>定位</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Swap</source>
        <translation>交换</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>Fill</source>
        <translation>填充</translation>
    </message>
    <message>
        <source>8Bits/16Bits</source>
        <translation>8位/16位</translation>
    </message>
    <message>
        <source>BufferRange:</source>
        <translation>地址范围:</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>校验值</translation>
    </message>
    <message>
        <source>Fix Checksum Show</source>
        <translation>固定校验值显示</translation>
    </message>
    <message>
        <source>Disable Edit</source>
        <translation>不使能编辑</translation>
    </message>
    <message>
        <source>Buffer operation (Write enable)</source>
        <translation>缓冲区操作(可写)</translation>
    </message>
    <message>
        <source>Enable Edit</source>
        <translation>使能编辑</translation>
    </message>
    <message>
        <source>Get Checksum Failed</source>
        <translation>获取校验值失败</translation>
    </message>
    <message>
        <source>Save Checksum Information Successfully!</source>
        <translation>保存校验值信息成功!</translation>
    </message>
    <message>
        <source>Checksum Setting</source>
        <translation>校验值设置</translation>
    </message>
    <message>
        <source>Checksum Type:</source>
        <translation>校验类型:</translation>
    </message>
    <message>
        <source>StartAddress:</source>
        <translation>起始地址:</translation>
    </message>
    <message>
        <source>EndAddress:</source>
        <translation>结束地址:</translation>
    </message>
    <message>
        <source>Use Random</source>
        <translation>随机值</translation>
    </message>
    <message>
        <source>ASCII Type</source>
        <translation>ASCII类型</translation>
    </message>
    <message>
        <source>Fill Setting</source>
        <translation>填充设置</translation>
    </message>
    <message>
        <source>Start Address (Hex):</source>
        <translation>起始地址(Hex):</translation>
    </message>
    <message>
        <source>End Address (Hex) :</source>
        <translation>结束地址(Hex) :</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>数据:</translation>
    </message>
    <message>
        <source>Find Setting</source>
        <translation>查找设置</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一个</translation>
    </message>
    <message>
        <source>Goto Setting</source>
        <translation>定位设置</translation>
    </message>
    <message>
        <source>Address (Hex) : </source>
        <translation>地址(Hex) : </translation>
    </message>
    <message>
        <source>Swap Setting</source>
        <translation>交换设置</translation>
    </message>
    <message>
        <source>Byte Swap(0x01 0x02 0x03 0x04-&gt;0x02 0x01 0x4 0x03)</source>
        <translation>字节交换(0x01 0x02 0x03 0x04-&gt;0x02 0x01 0x4 0x03)</translation>
    </message>
    <message>
        <source>Word Swap(0x01 0x02 0x03 0x04-&gt;0x03 0x04 0x01 0x02)</source>
        <translation>字交换(0x01 0x02 0x03 0x04-&gt;0x03 0x04 0x01 0x02)</translation>
    </message>
    <message>
        <source>B+W Swap(0x01 0x02 0x03 0x04-&gt;0x04 0x03 0x02 0x01)</source>
        <translation>字节+字交换(0x01 0x02 0x03 0x04-&gt;0x04 0x03 0x02 0x01)</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>ASCII</source>
        <translation>ASCII</translation>
    </message>
    <message>
        <source>ChipName:</source>
        <translation>芯片名称:</translation>
    </message>
    <message>
        <source>Show Config</source>
        <translation>显示配置</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Show Help</source>
        <translation>显示帮助</translation>
    </message>
    <message>
        <source>Edit Disable</source>
        <translation>禁止编辑</translation>
    </message>
    <message>
        <source>Help file not available</source>
        <translation>帮助文件不可用</translation>
    </message>
    <message>
        <source>Error: DrvPara is NULL, Please check first</source>
        <translation>错误: DrvPara 为空, 请先检查</translation>
    </message>
    <message>
        <source>Error: Get Chip Information From Database Failed</source>
        <translation>错误: 从数据库获取芯片信息失败</translation>
    </message>
    <message>
        <source>Driver Param Configuration</source>
        <translation>驱动参数配置</translation>
    </message>
    <message>
        <source>Notice: Fill zero means using default value</source>
        <translation>注意: 填 0 表示使用默认值</translation>
    </message>
    <message>
        <source>Please enter a number.</source>
        <translation>请输入数字。</translation>
    </message>
    <message>
        <source>Please enter an unsigned integer.</source>
        <translation>请输入无符号整数。</translation>
    </message>
    <message>
        <source>Device Option</source>
        <translation>器件选项</translation>
    </message>
    <message>
        <source>Show Option</source>
        <translation>显示选项</translation>
    </message>
    <message>
        <source>Check ID</source>
        <translation>检查 ID</translation>
    </message>
    <message>
        <source>Pin Check</source>
        <translation>引脚检查</translation>
    </message>
    <message>
        <source>Enable Master Copy</source>
        <translation>启用母片拷贝</translation>
    </message>
    <message>
        <source>Insertion Mode:</source>
        <translation>插入检测方式:</translation>
    </message>
    <message>
        <source>CheckSum Type:</source>
        <translation>校验类型:</translation>
    </message>
    <message>
        <source>Start Address:</source>
        <translation>起始地址:</translation>
    </message>
    <message>
        <source>End Address:</source>
        <translation>结束地址:</translation>
    </message>
    <message>
        <source>Insertion Check</source>
        <translation>插入检测</translation>
    </message>
    <message>
        <source>Auto-Sensing</source>
        <translation>自动感应</translation>
    </message>
    <message>
        <source>Src Operators：</source>
        <translation>源操作：</translation>
    </message>
    <message>
        <source>Operating Flow：</source>
        <translation>操作流程：</translation>
    </message>
    <message>
        <source>Driver Param</source>
        <translation>驱动参数</translation>
    </message>
    <message>
        <source>Load CheckSum Dll Failed, ErrCode=%d</source>
        <translation>加载校验库失败, ErrCode=%d</translation>
    </message>
    <message>
        <source>Erase:</source>
        <translation>擦除:</translation>
    </message>
    <message>
        <source>Check:</source>
        <translation>检查:</translation>
    </message>
    <message>
        <source>Program:</source>
        <translation>编程:</translation>
    </message>
    <message>
        <source>Verify:</source>
        <translation>校验:</translation>
    </message>
    <message>
        <source>Margin Verify:</source>
        <translation>边界校验:</translation>
    </message>
    <message>
        <source>CheckSum Compare:</source>
        <translation>校验和比较:</translation>
    </message>
    <message>
        <source>Secure:</source>
        <translation>加密:</translation>
    </message>
    <message>
        <source>Test:</source>
        <translation>测试:</translation>
    </message>
    <message>
        <source>Read:</source>
        <translation>读取:</translation>
    </message>
    <message>
        <source>Parameter Error: pDlgOption=NULL</source>
        <translation>参数错误: pDlgOption=NULL</translation>
    </message>
    <message>
        <source>Failed numbers are programmed again</source>
        <translation>失败的序列号重新烧录</translation>
    </message>
    <message>
        <source>Scan mode needs each chip's UID</source>
        <translation>扫描模式需要每颗芯片的 UID</translation>
    </message>
    <message>
        <source>Address (hex)</source>
        <translation>地址(16进制)</translation>
    </message>
    <message>
        <source>Bytes per group</source>
        <translation>每组字节数</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>组数</translation>
    </message>
    <message>
        <source>Save setting failed</source>
        <translation>保存设置失败</translation>
    </message>
    <message>
        <source>Unhandled Exception had occured. The software should be restarted</source>
        <translation>发生未处理的异常, 软件需要重新启动</translation>
    </message>
    <message>
        <source>Export %s failed</source>
        <translation>导出 %s 失败</translation>
    </message>
    <message>
        <source>Can't create files in the buffer folder %s (%s), choose another one under Settings &gt; Log &amp; Buffer</source>
        <translation>无法在缓冲区文件夹 %s 中创建文件 (%s), 请在 设置 &gt; 日志和缓冲区 中另选一个</translation>
    </message>
    <message>
        <source>Can't create the buffer folder %s (%s), choose another one under Settings &gt; Log &amp; Buffer</source>
        <translation>无法创建缓冲区文件夹 %s (%s), 请在 设置 &gt; 日志和缓冲区 中另选一个</translation>
    </message>
    <message>
        <source>The buffer folder is not set, set one under Settings &gt; Log &amp; Buffer</source>
        <translation>未设置缓冲区文件夹, 请在 设置 &gt; 日志和缓冲区 中设置</translation>
    </message>
    <message>
        <source>Project Template Password Is Incorrect</source>
        <translation>工程模板密码错误</translation>
    </message>
    <message>
        <source>Project Password Is Incorrect</source>
        <translation>工程密码错误</translation>
    </message>
    <message>
        <source>Can't make the chip file folder %s (%s), the project is not loaded</source>
        <translation>无法创建芯片文件的文件夹 %s (%s), 工程未加载</translation>
    </message>
    <message>
        <source>Can't write the chip file %s (%s), the project is not loaded</source>
        <translation>无法写入芯片文件 %s (%s), 工程未加载</translation>
    </message>
    <message>
        <source>SNC File %s is damaged, the SN progress of this project is unknown; check it, or remove it to start from index 1</source>
        <translation>SNC 文件 %s 已损坏, 本工程的序列号进度未知; 请检查该文件, 或将其删除以从序号 1 开始</translation>
    </message>
    <message>
        <source>Blank Check</source>
        <translation>查空</translation>
    </message>
    <message>
        <source>Checksum Compare</source>
        <translation>校验值比较</translation>
    </message>
    <message>
        <source>High Verify</source>
        <translation>高压校验</translation>
    </message>
    <message>
        <source>Low Verify</source>
        <translation>低压校验</translation>
    </message>
    <message>
        <source>Protect</source>
        <translation>保护</translation>
    </message>
    <message>
        <source>Unprotect</source>
        <translation>解除保护</translation>
    </message>
    <message>
        <source>Erase if blank check failed</source>
        <translation>查空失败则擦除</translation>
    </message>
    <message>
        <source>Scan completed, %d Sites be scanned!</source>
        <translation>扫描完成, 扫描到 %d 个站点!</translation>
    </message>
    <message>
        <source>Countdown work not completed, Are you sure to continue?</source>
        <translation>倒计数工作尚未完成, 确定要继续吗?</translation>
    </message>
    <message>
        <source>Search programmer error: Send UDP package error!</source>
        <translation>搜索烧录器错误: 发送 UDP 包错误!</translation>
    </message>
    <message>
        <source>Setting programmer: send UDP package error!</source>
        <translation>设置烧录器: 发送 UDP 包错误!</translation>
    </message>
    <message>
        <source>The firmware is older than the one on the %s, do you want to continue?</source>
        <translation>该固件比 %s 上的旧, 是否继续?</translation>
    </message>
    <message>
        <source>The Size Filter Array In ExtCSD.cfg Is Larger Than 10, Check Please.</source>
        <translation>ExtCSD.cfg 中的大小过滤数组大于 10, 请检查。</translation>
    </message>
    <message>
        <source>Communication with the programmer failed</source>
        <translation>与烧录器通信失败</translation>
    </message>
    <message>
        <source>No memory for the programmer's answer</source>
        <translation>没有内存存放烧录器的应答</translation>
    </message>
    <message>
        <source>The project or its serial numbers could not be set up on the programmer, or it failed the chip without an error code</source>
        <translation>工程或其序列号无法在烧录器上设置，或烧录器判定芯片失败但未给出错误码</translation>
    </message>
    <message>
        <source>The project's or programmer's SN mode does not take the SN generator's numbers</source>
        <translation>工程或烧录器的序列号模式不接受序列号生成器的序列号</translation>
    </message>
    <message>
        <source>Not every chip of the job got a serial number</source>
        <translation>本次作业并非每个芯片都获得了序列号</translation>
    </message>
    <message>
        <source>SN Max Reach</source>
        <translation>序列号已达上限</translation>
    </message>
    <message>
        <source>The chip's serial number or UID could not be checked with the SN server</source>
        <translation>芯片的序列号或 UID 无法在序列号服务器上检查</translation>
    </message>
    <message>
        <source>The SN server refused the chip's serial-number record</source>
        <translation>序列号服务器拒绝了芯片的序列号记录</translation>
    </message>
    <message>
        <source>Save SN break point failed</source>
        <translation>保存序列号断点失败</translation>
    </message>
    <message>
        <source>Illegal Check</source>
        <translation>非法检测</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>空闲</translation>
    </message>
    <message>
        <source>Offline Working</source>
        <translation>脱机工作</translation>
    </message>
    <message>
        <source>USB Connected</source>
        <translation>USB 已连接</translation>
    </message>
    <message>
        <source>NET Connected</source>
        <translation>网络已连接</translation>
    </message>
    <message>
        <source>UnKnow</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>********************  Adapter Counter Information   ********************</source>
        <translation>********************  适配座计数信息   ********************</translation>
    </message>
    <message>
        <source>SiteSN:%-16s , Alias:%s</source>
        <translation>站点序列号:%-16s , 别名:%s</translation>
    </message>
    <message>
        <source>BottomBoard : %s [ %016llX ]</source>
        <translation>底板 : %s [ %016llX ]</translation>
    </message>
    <message>
        <source>BottomBoard : None</source>
        <translation>底板 : 无</translation>
    </message>
    <message>
        <source>    SKT%u [ %016llX ] Current:%-8d, Limited:%-8d, FailCount:%-8d</source>
        <translation>    座%u [ %016llX ] 当前次数:%-8d, 限制次数:%-8d, 失败次数:%-8d</translation>
    </message>
    <message>
        <source>Total Pass: %-8d</source>
        <translation>通过总数: %-8d</translation>
    </message>
    <message>
        <source>Total Fail: %-8d</source>
        <translation>失败总数: %-8d</translation>
    </message>
    <message>
        <source>%s failed, %s</source>
        <translation>%s失败, %s</translation>
    </message>
    <message>
        <source>Download Project Failed: %s</source>
        <translation>下载工程失败: %s</translation>
    </message>
    <message>
        <source>Please load project first!</source>
        <translation>请先加载工程!</translation>
    </message>
    <message>
        <source>[%s]Click Start Button...</source>
        <translation>[%s]点击开始按钮...</translation>
    </message>
    <message>
        <source>EventName %s, OutJson=%s</source>
        <translation>事件 %s, 输出 JSON=%s</translation>
    </message>
    <message>
        <source>Failure occurs continuously</source>
        <translation>连续出现失败</translation>
    </message>
    <message>
        <source>Start %s</source>
        <translation>开始%s</translation>
    </message>
    <message>
        <source>%s pass</source>
        <translation>%s成功</translation>
    </message>
    <message>
        <source>%s failed</source>
        <translation>%s失败</translation>
    </message>
    <message>
        <source>End %s</source>
        <translation>结束%s</translation>
    </message>
    <message>
        <source>%s not support yet</source>
        <translation>暂不支持%s</translation>
    </message>
    <message>
        <source>Project had been loaded</source>
        <translation>工程已加载</translation>
    </message>
    <message>
        <source>Please Close The Adapter Notification Dialog First</source>
        <translation>请先关闭适配座提示窗口</translation>
    </message>
    <message>
        <source>Do Command=%d error</source>
        <translation>执行命令 %d 出错</translation>
    </message>
    <message>
        <source>Update Adapter Active Failed</source>
        <translation>更新适配座使能失败</translation>
    </message>
    <message>
        <source>%s failed, RtnCode:%d</source>
        <translation>%s失败, 返回码:%d</translation>
    </message>
    <message>
        <source>Please enable at least one adapter first</source>
        <translation>请先使能至少一个适配座</translation>
    </message>
    <message>
        <source>Countdown remain zero, Work completed, Limit count=%d</source>
        <translation>倒计数已为零, 工作完成, 限定数量=%d</translation>
    </message>
    <message>
        <source>Adapters enable changes, Sync to the Programmer, Active:0x%02X</source>
        <translation>适配座使能已改变, 同步到烧录器, 使能:0x%02X</translation>
    </message>
    <message>
        <source>Adapters enable changes, Download Chip Option failed, Ret=%d</source>
        <translation>适配座使能已改变, 下载芯片选项失败, 返回值=%d</translation>
    </message>
    <message>
        <source>MES Setting: Retry when failure occurs, RetryCnt=%d</source>
        <translation>MES 设置: 失败时重试, 重试次数=%d</translation>
    </message>
    <message>
        <source>Start doing command automatically</source>
        <translation>自动开始执行命令</translation>
    </message>
    <message>
        <source>the programmer is not connected</source>
        <translation>烧录器未连接</translation>
    </message>
    <message>
        <source>[Site:%s] SNScan numbers are scanned by the operator, a remote job scans none</source>
        <translation>[站点:%s] SNScan 序列号由操作员扫描，远程作业不扫描</translation>
    </message>
    <message>
        <source>Set SNMultiDirect Mode failed, Ret=%d</source>
        <translation>设置序列号直写模式失败, 返回值=%d</translation>
    </message>
    <message>
        <source>[Site:%s] SN generator %s is not set up without its window, no SN for a remote job</source>
        <translation>[站点:%s] 序列号生成器 %s 未经其窗口设置，远程作业没有序列号</translation>
    </message>
    <message>
        <source>[Site:%s] All Socket fetch SN Failed</source>
        <translation>[站点:%s] 所有座子获取序列号失败</translation>
    </message>
    <message>
        <source>All Socket fetch SN Failed</source>
        <translation>所有座子获取序列号失败</translation>
    </message>
    <message>
        <source>[Site:%s]Communication Failed</source>
        <translation>[站点:%s]通信失败</translation>
    </message>
    <message>
        <source>[Site:%s] SKT mask 0x%02X got no SN, a remote job programs no chip without its SN</source>
        <translation>[站点:%s] 座掩码 0x%02X 未取得序列号，远程作业不烧录没有序列号的芯片</translation>
    </message>
    <message>
        <source>SN Index=%d was given out by another program meanwhile, the job does not start</source>
        <translation>序列号索引=%d 已被另一程序分配, 作业不启动</translation>
    </message>
    <message>
        <source>Save SN break point failed, the job does not start</source>
        <translation>保存序列号断点失败, 任务不启动</translation>
    </message>
    <message>
        <source>Server return uid check result,there is a repeat, skt=%d</source>
        <translation>服务器返回 UID 检查结果, 有重复, 座子=%d</translation>
    </message>
    <message>
        <source>Get SN value failed, ProgramIdx:%d, SKTIdx:%d, DevSN:%s</source>
        <translation>获取序列号失败, 烧录序号:%d, 座子序号:%d, 设备序列号:%s</translation>
    </message>
    <message>
        <source>check uid repeat: the request could not be sent</source>
        <translation>检查 UID 重复: 请求无法发送</translation>
    </message>
    <message>
        <source>check uid repeat: the server did not answer</source>
        <translation>检查 UID 重复: 服务器没有应答</translation>
    </message>
    <message>
        <source>check uid repeat: server return null</source>
        <translation>检查 UID 重复: 服务器返回空</translation>
    </message>
    <message>
        <source>Client recv check_repeat_json=%s</source>
        <translation>客户端收到重复检查 JSON=%s</translation>
    </message>
    <message>
        <source>check uid repeat: is not json</source>
        <translation>检查 UID 重复: 不是 JSON</translation>
    </message>
    <message>
        <source>Fetching SN Scan failed, Adapter Index=%d, DevSN=%s</source>
        <translation>获取扫描序列号失败, 适配座序号=%d, 设备序列号=%s</translation>
    </message>
    <message>
        <source>Cancel fetching SN Scan, Adapter Index=%d, DevSN=%s</source>
        <translation>取消获取扫描序列号, 适配座序号=%d, 设备序列号=%s</translation>
    </message>
    <message>
        <source>[Site:%s] the serial numbers were not checked with the server</source>
        <translation>[站点:%s] 序列号未经服务器检查</translation>
    </message>
    <message>
        <source>[Site:%s] the server's serial-number groups are too large</source>
        <translation>[站点:%s] 服务器的序列号组过大</translation>
    </message>
    <message>
        <source>SKT[%d]:verify failed, is not matched in database</source>
        <translation>座子[%d]:校验失败, 与数据库不匹配</translation>
    </message>
    <message>
        <source>==================Set SNMultiDirect Mode failed, Ret=%d</source>
        <translation>==================设置序列号直写模式失败, 返回值=%d</translation>
    </message>
    <message>
        <source>%s is not support</source>
        <translation>不支持 %s</translation>
    </message>
    <message>
        <source>Config FPGA Failed</source>
        <translation>配置 FPGA 失败</translation>
    </message>
    <message>
        <source>Config BottomBoard FPGA Failed</source>
        <translation>配置底板 FPGA 失败</translation>
    </message>
    <message>
        <source>Get BottomBoard Info Failed</source>
        <translation>获取底板信息失败</translation>
    </message>
    <message>
        <source>Match BottomBoard Type Failed</source>
        <translation>匹配底板类型失败</translation>
    </message>
    <message>
        <source>Config Driver Failed</source>
        <translation>配置驱动失败</translation>
    </message>
    <message>
        <source>Match ChipData Failed</source>
        <translation>匹配芯片数据失败</translation>
    </message>
    <message>
        <source>Load ALV Failed</source>
        <translation>加载 ALV 失败</translation>
    </message>
    <message>
        <source>Load Chip Config Failed</source>
        <translation>加载芯片配置失败</translation>
    </message>
    <message>
        <source>Download Project Pass</source>
        <translation>下载工程成功</translation>
    </message>
    <message>
        <source>Site Is Not Connected</source>
        <translation>站点未连接</translation>
    </message>
    <message>
        <source>No Project Loaded</source>
        <translation>未加载工程</translation>
    </message>
    <message>
        <source>Site type mismatch, The project is suit for %s</source>
        <translation>站点类型不匹配, 该工程适用于 %s</translation>
    </message>
    <message>
        <source>The project is bind to %s, Can't be load to %s</source>
        <translation>该工程绑定到 %s, 不能加载到 %s</translation>
    </message>
    <message>
        <source>Load Driver Option Failed</source>
        <translation>加载驱动选项失败</translation>
    </message>
    <message>
        <source>Load Driver Parameters Failed</source>
        <translation>加载驱动参数失败</translation>
    </message>
    <message>
        <source>Load SN Config Failed</source>
        <translation>加载序列号配置失败</translation>
    </message>
    <message>
        <source>Load eMMC Option Failed</source>
        <translation>加载 eMMC 选项失败</translation>
    </message>
    <message>
        <source>SN Config: Load %s.dll failed, ErrCode=%d</source>
        <translation>序列号配置: 加载 %s.dll 失败, ErrCode=%d</translation>
    </message>
    <message>
        <source>SN ledger %s cannot be used (%s), no SN is given out</source>
        <translation>序列号台账 %s 无法使用 (%s), 不分配任何序列号</translation>
    </message>
    <message>
        <source>The SN of index %u to %u are on chips already, and no SN is left in the range, which ends at index %u</source>
        <translation>索引 %u 至 %u 的序列号已烧录在芯片上, 范围内已无可用序列号, 范围止于索引 %u</translation>
    </message>
    <message>
        <source>The SN of index %u to %u are on chips already, programming goes on from index %u</source>
        <translation>索引 %u 至 %u 的序列号已烧录在芯片上, 从索引 %u 起继续烧录</translation>
    </message>
    <message>
        <source>SNC File %s, which keeps the SN progress of the project's SN config, is damaged or holds another SN config; check it, the SN config is not saved</source>
        <translation>SNC 文件 %s 保存着工程序列号配置的烧录进度, 但它已损坏或属于另一个序列号配置; 请检查它, 序列号配置未保存</translation>
    </message>
    <message>
        <source>SNC File %s, which keeps the SN progress of the project's SN config, is at index %u, beyond Index to Program %u; the SN config is not saved, so that no SN is given out twice</source>
        <translation>SNC 文件 %s 保存着工程序列号配置的烧录进度, 它已到索引 %u, 超过待烧录索引 %u; 序列号配置未保存, 以免同一序列号被分配两次</translation>
    </message>
    <message>
        <source>SNC File %s is used by another program, which gives out its serial numbers; it can be used here once that program lets it go</source>
        <translation>SNC 文件 %s 正由另一个程序使用, 由它分配其中的序列号; 待该程序释放后方可在此使用</translation>
    </message>
    <message>
        <source>SNC File %s cannot be held for this program alone (%s), no serial number is given out from it</source>
        <translation>无法为本程序独占 SNC 文件 %s (%s), 不从其中分配序列号</translation>
    </message>
    <message>
        <source>SNC File %s keeps the SN progress of a project's SN config, another SN config is not saved into it; choose another file</source>
        <translation>SNC 文件 %s 保存着某个工程序列号配置的烧录进度, 不能将其他序列号配置保存到其中; 请选择其他文件</translation>
    </message>
    <message>
        <source>SNC file breakpoint checksum compare error, load form file failed</source>
        <translation>SNC 文件断点校验比较错误, 从文件加载失败</translation>
    </message>
    <message>
        <source>SNC File %s is damaged: its break point, program index %u, lies outside its range %u to %u</source>
        <translation>SNC 文件 %s 已损坏: 其断点 (烧录序号 %u) 超出其范围 %u 至 %u</translation>
    </message>
    <message>
        <source>SNC File %s is damaged: its reuse queue holds index %u, not given out before its break point %u</source>
        <translation>SNC 文件 %s 已损坏: 其重用队列中的序号 %u 不在断点 %u 之前分配过</translation>
    </message>
    <message>
        <source>load dll failed, the path of  dll is  %s , error code =%d, please check</source>
        <translation>加载 dll 失败, dll 路径为 %s, 错误码 =%d, 请检查</translation>
    </message>
    <message>
        <source>Run Server Err: ICE initialize error</source>
        <translation>运行服务器错误: ICE 初始化错误</translation>
    </message>
    <message>
        <source>Run Server Error: Release Semaphore Failed</source>
        <translation>运行服务器错误: 释放信号量失败</translation>
    </message>
    <message>
        <source>Run Server Error:</source>
        <translation>运行服务器错误:</translation>
    </message>
    <message>
        <source>Run Server Error:Catch An Unknown Exception</source>
        <translation>运行服务器错误: 捕获到未知异常</translation>
    </message>
    <message>
        <source>Load Option Failed</source>
        <translation>加载选项失败</translation>
    </message>
    <message>
        <source>Illegal Bit Check</source>
        <translation>非法位检测</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Hi-Vcc Verify</source>
        <translation>高压校验</translation>
    </message>
    <message>
        <source>Lo-Vcc Verify</source>
        <translation>低压校验</translation>
    </message>
    <message>
        <source>Hi/Lo-Vcc Verify</source>
        <translation>高低压校验</translation>
    </message>
    <message>
        <source>Erase if CheckBlank Failed</source>
        <translation>查空失败时擦除</translation>
    </message>
    <message>
        <source>Access time</source>
        <translation>访问时间</translation>
    </message>
    <message>
        <source>Program time</source>
        <translation>编程时间</translation>
    </message>
    <message>
        <source>Erase time</source>
        <translation>擦除时间</translation>
    </message>
    <message>
        <source>Protect time</source>
        <translation>保护时间</translation>
    </message>
    <message>
        <source>Unprotect time</source>
        <translation>解除保护时间</translation>
    </message>
    <message>
        <source>Lock secure time</source>
        <translation>加密锁定时间</translation>
    </message>
    <message>
        <source>Program timeout</source>
        <translation>编程超时</translation>
    </message>
    <message>
        <source>Erase timeout</source>
        <translation>擦除超时</translation>
    </message>
    <message>
        <source>Protect timeout</source>
        <translation>保护超时</translation>
    </message>
    <message>
        <source>Unprotect timeout</source>
        <translation>解除保护超时</translation>
    </message>
    <message>
        <source>Unlock timeout</source>
        <translation>解锁超时</translation>
    </message>
    <message>
        <source>Erase if blank fail</source>
        <translation>查空失败时擦除</translation>
    </message>
    <message>
        <source>Hi_Verify</source>
        <translation>高压校验</translation>
    </message>
    <message>
        <source>Lo_Verify</source>
        <translation>低压校验</translation>
    </message>
    <message>
        <source>CheckSum</source>
        <translation>校验值</translation>
    </message>
    <message>
        <source>ini File(*.ini)</source>
        <translation>配置文件(*.ini)</translation>
    </message>
    <message>
        <source> Setting</source>
        <translation> 设置</translation>
    </message>
    <message>
        <source>3v3 ERR</source>
        <translation>3v3 错误</translation>
    </message>
    <message>
        <source>5v0 ERR</source>
        <translation>5v0 错误</translation>
    </message>
    <message>
        <source>7v0 ERR</source>
        <translation>7v0 错误</translation>
    </message>
    <message>
        <source>Adapter Data(*.Adp);;All Files(*.*)</source>
        <translation>适配座数据(*.Adp);;所有文件(*.*)</translation>
    </message>
    <message>
        <source>Adp Access ERR</source>
        <translation>适配座访问错误</translation>
    </message>
    <message>
        <source>Adp Mismatch</source>
        <translation>适配座不匹配</translation>
    </message>
    <message>
        <source>Adp count over limited</source>
        <translation>适配座次数超出限制</translation>
    </message>
    <message>
        <source>Adp productor match failed</source>
        <translation>适配座厂商不匹配</translation>
    </message>
    <message>
        <source>AdpConfig ERR</source>
        <translation>适配座配置错误</translation>
    </message>
    <message>
        <source>AdpPinMapSet ERR</source>
        <translation>适配座管脚映射设置错误</translation>
    </message>
    <message>
        <source>Algo ERR</source>
        <translation>算法错误</translation>
    </message>
    <message>
        <source>Backup 5v0 ERR</source>
        <translation>备用 5v0 错误</translation>
    </message>
    <message>
        <source>Bad blocks was over limit</source>
        <translation>坏块数超出限制</translation>
    </message>
    <message>
        <source>BadFlag ERR</source>
        <translation>坏块标记错误</translation>
    </message>
    <message>
        <source>Belmoric Programmer Firmware(*.fwm);;Belmoric MP Firmware(*.bin)</source>
        <translation>Belmoric 烧录器固件(*.fwm);;Belmoric MP 固件(*.bin)</translation>
    </message>
    <message>
        <source>Blank Fail</source>
        <translation>查空失败</translation>
    </message>
    <message>
        <source>Block ERR</source>
        <translation>块错误</translation>
    </message>
    <message>
        <source>Buffer Operation</source>
        <translation>缓冲区操作</translation>
    </message>
    <message>
        <source>CheckID Fail</source>
        <translation>ID 检查失败</translation>
    </message>
    <message>
        <source>Checksum compare error</source>
        <translation>校验值比对错误</translation>
    </message>
    <message>
        <source>Chip Overlap</source>
        <translation>芯片叠放</translation>
    </message>
    <message>
        <source>Chip configuration</source>
        <translation>芯片配置</translation>
    </message>
    <message>
        <source>ChipData ERR</source>
        <translation>芯片数据错误</translation>
    </message>
    <message>
        <source>Command Error</source>
        <translation>命令错误</translation>
    </message>
    <message>
        <source>Config ERR</source>
        <translation>配置错误</translation>
    </message>
    <message>
        <source>Config UP Fail</source>
        <translation>配置更新失败</translation>
    </message>
    <message>
        <source>DDRFail</source>
        <translation>DDR 失败</translation>
    </message>
    <message>
        <source>DatabaseParse ERR</source>
        <translation>数据库解析错误</translation>
    </message>
    <message>
        <source>DevInit Fail</source>
        <translation>芯片初始化失败</translation>
    </message>
    <message>
        <source>Device Protected</source>
        <translation>芯片已保护</translation>
    </message>
    <message>
        <source>Device Secured</source>
        <translation>芯片已加密</translation>
    </message>
    <message>
        <source>Device in error position</source>
        <translation>芯片放置位置错误</translation>
    </message>
    <message>
        <source>Downloading Project...</source>
        <translation>正在下载工程...</translation>
    </message>
    <message>
        <source>DrvInit Fail</source>
        <translation>驱动初始化失败</translation>
    </message>
    <message>
        <source>Erase Fail</source>
        <translation>擦除失败</translation>
    </message>
    <message>
        <source>Excel File(*.xlsx);;All Files(*.*)</source>
        <translation>Excel 文件(*.xlsx);;所有文件(*.*)</translation>
    </message>
    <message>
        <source>FakeloadParse ERR</source>
        <translation>预加载解析错误</translation>
    </message>
    <message>
        <source>FileFormatERR</source>
        <translation>文件格式错误</translation>
    </message>
    <message>
        <source>GNDFail</source>
        <translation>GND 失败</translation>
    </message>
    <message>
        <source>HW Init Fail</source>
        <translation>硬件初始化失败</translation>
    </message>
    <message>
        <source>Hi-VF Fail</source>
        <translation>高压校验失败</translation>
    </message>
    <message>
        <source>HidROM BK Fail</source>
        <translation>隐藏区查空失败</translation>
    </message>
    <message>
        <source>HidROM ER Fail</source>
        <translation>隐藏区擦除失败</translation>
    </message>
    <message>
        <source>HidROM IG Fail</source>
        <translation>隐藏区非法检测失败</translation>
    </message>
    <message>
        <source>HidROM PG Fail</source>
        <translation>隐藏区编程失败</translation>
    </message>
    <message>
        <source>HidROM VF Fail</source>
        <translation>隐藏区校验失败</translation>
    </message>
    <message>
        <source>Illegal Fail</source>
        <translation>非法检测失败</translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation>未激活</translation>
    </message>
    <message>
        <source>Lo-VF Fail</source>
        <translation>低压校验失败</translation>
    </message>
    <message>
        <source>Load Language Resource Dll Failed</source>
        <translation>加载语言资源库失败</translation>
    </message>
    <message>
        <source>LockFail</source>
        <translation>锁定失败</translation>
    </message>
    <message>
        <source>Logic ERR</source>
        <translation>逻辑错误</translation>
    </message>
    <message>
        <source>M-CheckID Fail</source>
        <translation>母片 ID 检查失败</translation>
    </message>
    <message>
        <source>M-InitialFail</source>
        <translation>母片初始化失败</translation>
    </message>
    <message>
        <source>M-PCCFail</source>
        <translation>母片管脚接触检测失败</translation>
    </message>
    <message>
        <source>M-ReadFail</source>
        <translation>母片读取失败</translation>
    </message>
    <message>
        <source>No Device</source>
        <translation>无芯片</translation>
    </message>
    <message>
        <source>No Master</source>
        <translation>无母片</translation>
    </message>
    <message>
        <source>PCC Fail Pin</source>
        <translation>管脚接触检测失败</translation>
    </message>
    <message>
        <source>PRT REG Fail</source>
        <translation>保护寄存器失败</translation>
    </message>
    <message>
        <source>Parameter ERR</source>
        <translation>参数错误</translation>
    </message>
    <message>
        <source>PaswdBKFail</source>
        <translation>密码查空失败</translation>
    </message>
    <message>
        <source>PaswdFail</source>
        <translation>密码失败</translation>
    </message>
    <message>
        <source>PaswdRDFail</source>
        <translation>密码读取失败</translation>
    </message>
    <message>
        <source>PaswdVFFail</source>
        <translation>密码校验失败</translation>
    </message>
    <message>
        <source>PaswdWRFail</source>
        <translation>密码写入失败</translation>
    </message>
    <message>
        <source>PinDriverTest Fail</source>
        <translation>管脚驱动测试失败</translation>
    </message>
    <message>
        <source>Pinmap ERR</source>
        <translation>管脚映射错误</translation>
    </message>
    <message>
        <source>PowerOff ERR</source>
        <translation>下电错误</translation>
    </message>
    <message>
        <source>PowerOn ERR</source>
        <translation>上电错误</translation>
    </message>
    <message>
        <source>Program Fail</source>
        <translation>编程失败</translation>
    </message>
    <message>
        <source>Protect Fail</source>
        <translation>保护失败</translation>
    </message>
    <message>
        <source>Read Fail</source>
        <translation>读取失败</translation>
    </message>
    <message>
        <source>Regist master ERR</source>
        <translation>母片注册错误</translation>
    </message>
    <message>
        <source>ResisterFail</source>
        <translation>电阻测试失败</translation>
    </message>
    <message>
        <source>SNFree ERR</source>
        <translation>序列号释放错误</translation>
    </message>
    <message>
        <source>SNInit ERR</source>
        <translation>序列号初始化错误</translation>
    </message>
    <message>
        <source>Secure Fail</source>
        <translation>加密失败</translation>
    </message>
    <message>
        <source>TTLFail</source>
        <translation>TTL 失败</translation>
    </message>
    <message>
        <source>Tape Data(*.Rel);;All Files(*.*)</source>
        <translation>编带数据(*.Rel);;所有文件(*.*)</translation>
    </message>
    <message>
        <source>Task File(*.%1);;All Files(*.*)</source>
        <translation>任务文件(*.%1);;所有文件(*.*)</translation>
    </message>
    <message>
        <source>Tray Data(*.Try);;All Files(*.*)</source>
        <translation>料盘数据(*.Try);;所有文件(*.*)</translation>
    </message>
    <message>
        <source>Undefined Error Message</source>
        <translation>未定义的错误信息</translation>
    </message>
    <message>
        <source>Unprotect Fail</source>
        <translation>解除保护失败</translation>
    </message>
    <message>
        <source>VCCPCalibrationFail</source>
        <translation>VCCP 校准失败</translation>
    </message>
    <message>
        <source>VCCPFail</source>
        <translation>VCCP 失败</translation>
    </message>
    <message>
        <source>VCCPFail_TPL0202</source>
        <translation>VCCP 失败(TPL0202)</translation>
    </message>
    <message>
        <source>VHHCalibrationFail</source>
        <translation>VHH 校准失败</translation>
    </message>
    <message>
        <source>VHHFail_TPL0202</source>
        <translation>VHH 失败(TPL0202)</translation>
    </message>
    <message>
        <source>VIHFail</source>
        <translation>VIH 失败</translation>
    </message>
    <message>
        <source>VPP1CalibrationFail</source>
        <translation>VPP1 校准失败</translation>
    </message>
    <message>
        <source>VPP1Fail</source>
        <translation>VPP1 失败</translation>
    </message>
    <message>
        <source>VPP1Fail_TPL0202</source>
        <translation>VPP1 失败(TPL0202)</translation>
    </message>
    <message>
        <source>VPP2CalibrationFail</source>
        <translation>VPP2 校准失败</translation>
    </message>
    <message>
        <source>VPP2Fail</source>
        <translation>VPP2 失败</translation>
    </message>
    <message>
        <source>VPP2Fail_TPL0202</source>
        <translation>VPP2 失败(TPL0202)</translation>
    </message>
    <message>
        <source>VRCalibrationFail</source>
        <translation>VR 校准失败</translation>
    </message>
    <message>
        <source>Verify Fail</source>
        <translation>校验失败</translation>
    </message>
</context>
</TS>
