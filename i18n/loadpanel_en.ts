<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>LinkLabel</name>
    <message>
        <source>无法打开，请手动打开：
</source>
        <translation>Cannot open it; open it by hand:
</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::frmmain</name>
    <message>
        <source>无校验</source>
        <translation>None</translation>
    </message>
    <message>
        <source>奇校验</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>电子负载 30W</source>
        <translation>DC Load 30W</translation>
    </message>
    <message>
        <source> 通讯设置 </source>
        <translation> Serial Port </translation>
    </message>
    <message>
        <source>串口号</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>校验位</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>数据位</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>打开串口</source>
        <translation>Open Port</translation>
    </message>
    <message>
        <source> 预设值 </source>
        <translation> Presets </translation>
    </message>
    <message>
        <source>设置电流 (0.001-5A):</source>
        <translation>Current (0.001-5A):</translation>
    </message>
    <message>
        <source>设置低压  (1.5-30V):</source>
        <translation>Cut-off  (1.5-30V):</translation>
    </message>
    <message>
        <source>设置过功率  (1-30W):</source>
        <translation>Power limit  (1-30W):</translation>
    </message>
    <message>
        <source>设置波特率</source>
        <translation>Module baud</translation>
    </message>
    <message>
        <source>读 取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>设 置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source> 测量值 </source>
        <translation> Readings </translation>
    </message>
    <message>
        <source>放电电流:</source>
        <translation>Current:</translation>
    </message>
    <message>
        <source>放电电压:</source>
        <translation>Voltage:</translation>
    </message>
    <message>
        <source>放电功率:</source>
        <translation>Power:</translation>
    </message>
    <message>
        <source>模块温度:</source>
        <translation>Temp.:</translation>
    </message>
    <message>
        <source>电池内阻:</source>
        <translation>Resist.:</translation>
    </message>
    <message>
        <source>电池容量:</source>
        <translation>Capacity:</translation>
    </message>
    <message>
        <source>记 录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>采 集</source>
        <translation>Poll</translation>
    </message>
    <message>
        <source> 模块地址更改 </source>
        <translation> Module Address </translation>
    </message>
    <message>
        <source>模块地址:</source>
        <translation>Address:</translation>
    </message>
    <message>
        <source>修 改</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>数据清零</source>
        <translation>Clear Data</translation>
    </message>
    <message>
        <source>关闭串口</source>
        <translation>Close Port</translation>
    </message>
    <message>
        <source>停 止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>记录中</source>
        <translation>Logging</translation>
    </message>
    <message>
        <source>保 存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>打开数据…</source>
        <translation>Open Data…</translation>
    </message>
    <message>
        <source>视图</source>
        <translation>View</translation>
    </message>
    <message>
        <source>曲线</source>
        <translation>Chart</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>容量测试…</source>
        <translation>Capacity Test…</translation>
    </message>
    <message>
        <source>停止测试</source>
        <translation>Stop Test</translation>
    </message>
    <message>
        <source>语言 / Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>无法保存设置：
</source>
        <translation>Cannot save the settings:
</translation>
    </message>
</context>
<context>
    <name>loadpanel::serial</name>
    <message>
        <source>串口不存在！</source>
        <translation>No such port!</translation>
    </message>
    <message>
        <source>串口已打开！</source>
        <translation>Port already in use!</translation>
    </message>
    <message>
        <source>其它错误</source>
        <translation>Other error</translation>
    </message>
</context>
<context>
    <name>loadpanel::session::ModuleSession</name>
    <message>
        <source>参数设置错误！</source>
        <translation>Bad parameter!</translation>
    </message>
    <message>
        <source>模块地址未设置！</source>
        <translation>Module address not set!</translation>
    </message>
    <message>
        <source>请先打开串口！</source>
        <translation>Open the port first!</translation>
    </message>
    <message>
        <source>通讯数据正常！</source>
        <translation>Reply OK!</translation>
    </message>
    <message>
        <source>通讯数据错误！</source>
        <translation>Reply error!</translation>
    </message>
</context>
</TS>
