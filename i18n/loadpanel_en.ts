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
    <name>ProgramText</name>
    <message>
        <source>步骤 %1</source>
        <translation>Step %1</translation>
    </message>
    <message>
        <source>，容量 &lt; %1 % 停</source>
        <translation>, stop below %1 %</translation>
    </message>
    <message>
        <source>输出关</source>
        <translation>Output off</translation>
    </message>
    <message>
        <source>脉冲完成</source>
        <translation>Pulses done</translation>
    </message>
    <message>
        <source>操作员继续</source>
        <translation>Operator goes on</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>Next step</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>End</translation>
    </message>
</context>
<context>
    <name>cells</name>
    <message>
        <source>结果未存入电池库（%1）：存储程序中止</source>
        <translation>Result not stored in the cell library (%1): the store program crashed</translation>
    </message>
    <message>
        <source>结果未存入电池库（%1）：%2</source>
        <translation>Result not stored in the cell library (%1): %2</translation>
    </message>
    <message>
        <source>结果未存入电池库（%1）：存储超时</source>
        <translation>Result not stored in the cell library (%1): the store timed out</translation>
    </message>
</context>
<context>
    <name>loadpanel::app</name>
    <message>
        <source> [模拟 / demo]</source>
        <translation> [demo]</translation>
    </message>
</context>
<context>
    <name>loadpanel::capacity</name>
    <message>
        <source>模块截止电压 </source>
        <translation>Module cut-off voltage </translation>
    </message>
    <message>
        <source>测试进行中</source>
        <translation>Test running</translation>
    </message>
    <message>
        <source>手动停止</source>
        <translation>Stopped by hand</translation>
    </message>
    <message>
        <source>模块欠压保护 (UVLO)</source>
        <translation>Module under-voltage protection (UVLO)</translation>
    </message>
    <message>
        <source>模块过功率保护 (OPP)</source>
        <translation>Module over-power protection (OPP)</translation>
    </message>
    <message>
        <source>模块过温保护 (OTP)</source>
        <translation>Module over-temperature protection (OTP)</translation>
    </message>
    <message>
        <source>输出被关闭</source>
        <translation>Output switched off</translation>
    </message>
    <message>
        <source>电流降为零（电池保护板断开）</source>
        <translation>Current fell to zero (the battery&apos;s protection opened)</translation>
    </message>
    <message>
        <source>电压到达下限</source>
        <translation>Voltage reached its limit</translation>
    </message>
    <message>
        <source>温度到达上限</source>
        <translation>Temperature reached its limit</translation>
    </message>
    <message>
        <source>容量到达设定值</source>
        <translation>Capacity reached the set value</translation>
    </message>
    <message>
        <source>能量到达设定值</source>
        <translation>Energy reached the set value</translation>
    </message>
    <message>
        <source>时间到达设定值</source>
        <translation>Time reached the set value</translation>
    </message>
    <message>
        <source>通讯中断过久</source>
        <translation>Communication lost too long</translation>
    </message>
    <message>
        <source>测试中断（程序意外退出）</source>
        <translation>Test interrupted (the program ended unexpectedly)</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source> 连续 %1 次</source>
        <translation> for %1 readings</translation>
    </message>
    <message>
        <source>模块保护 (UVLO/OPP/OTP)</source>
        <translation>Module protection (UVLO/OPP/OTP)</translation>
    </message>
    <message>
        <source>电流 ≤ </source>
        <translation>Current ≤ </translation>
    </message>
    <message>
        <source>电压 ≤ </source>
        <translation>Voltage ≤ </translation>
    </message>
    <message>
        <source>温度 ≥ </source>
        <translation>Temperature ≥ </translation>
    </message>
    <message>
        <source>容量 ≥ </source>
        <translation>Capacity ≥ </translation>
    </message>
    <message>
        <source>能量 ≥ </source>
        <translation>Energy ≥ </translation>
    </message>
    <message>
        <source>时间 ≥ </source>
        <translation>Time ≥ </translation>
    </message>
    <message>
        <source>电池</source>
        <translation>Battery</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>End</translation>
    </message>
    <message>
        <source>持续时间</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>停止原因</source>
        <translation>Stop reason</translation>
    </message>
    <message>
        <source>额定容量</source>
        <translation>Rated capacity</translation>
    </message>
    <message>
        <source>放电电流</source>
        <translation>Discharge current</translation>
    </message>
    <message>
        <source>截止电压</source>
        <translation>Cut-off voltage</translation>
    </message>
    <message>
        <source>功率上限</source>
        <translation>Power limit</translation>
    </message>
    <message>
        <source>停止条件</source>
        <translation>Stop rules</translation>
    </message>
    <message>
        <source>开路电压</source>
        <translation>Open-circuit voltage</translation>
    </message>
    <message>
        <source>容量</source>
        <translation>Capacity</translation>
    </message>
    <message>
        <source>能量</source>
        <translation>Energy</translation>
    </message>
    <message>
        <source>平均电压</source>
        <translation>Mean voltage</translation>
    </message>
    <message>
        <source>中点电压</source>
        <translation>Midpoint voltage</translation>
    </message>
    <message>
        <source>终止电压</source>
        <translation>End voltage</translation>
    </message>
    <message>
        <source>内阻（开始 / 结束 / 平均）</source>
        <translation>Internal resistance (start / end / mean)</translation>
    </message>
    <message>
        <source>最高温度</source>
        <translation>Highest temperature</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>通讯中断</source>
        <translation>Communication gaps</translation>
    </message>
    <message>
        <source>%1 次，共 %2</source>
        <translation>%1, %2 in all</translation>
    </message>
    <message>
        <source>电压到达上限</source>
        <translation>Voltage reached the upper limit</translation>
    </message>
    <message>
        <source>电流降到设定值</source>
        <translation>Current fell to the set value</translation>
    </message>
    <message>
        <source>模块截止电压 (UVLO)</source>
        <translation>Module cut-off (UVLO)</translation>
    </message>
    <message>
        <source>电压变化率到达设定值</source>
        <translation>Voltage rate fell to the set value</translation>
    </message>
    <message>
        <source>脉冲完成</source>
        <translation>Pulses done</translation>
    </message>
    <message>
        <source>操作员继续</source>
        <translation>Operator went on</translation>
    </message>
    <message>
        <source>放电程序完成</source>
        <translation>Program completed</translation>
    </message>
    <message>
        <source>安全限值：电压过低</source>
        <translation>Safety limit: voltage too low</translation>
    </message>
    <message>
        <source>安全限值：温度过高</source>
        <translation>Safety limit: temperature too high</translation>
    </message>
    <message>
        <source>安全限值：时间到</source>
        <translation>Safety limit: time is up</translation>
    </message>
    <message>
        <source>被停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>电压变化不足 5 个分辨率</source>
        <translation>ΔV under 5 voltage steps</translation>
    </message>
    <message>
        <source>模块保护标志</source>
        <translation>Module protection flag</translation>
    </message>
    <message>
        <source>V2 低于截止电压</source>
        <translation>V2 below the cut-off</translation>
    </message>
    <message>
        <source>电流未跃变</source>
        <translation>No current step</translation>
    </message>
    <message>
        <source>V2 时刻前后缺少读数</source>
        <translation>No readings around V2</translation>
    </message>
    <message>
        <source>电流写入未被确认</source>
        <translation>Current write not acknowledged</translation>
    </message>
    <message>
        <source>放电程序</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>%1（%2 步）</source>
        <translation>%1 (%2 steps)</translation>
    </message>
    <message>
        <source>安全限值</source>
        <translation>Safety limits</translation>
    </message>
    <message>
        <source>设定电流写入</source>
        <translation>Set-current writes</translation>
    </message>
    <message>
        <source>%1 次（其中调节 %2 次）</source>
        <translation>%1 (%2 of them regulation)</translation>
    </message>
    <message>
        <source>恒流 CC</source>
        <translation>CC</translation>
    </message>
    <message>
        <source>恒功率 CP</source>
        <translation>CP</translation>
    </message>
    <message>
        <source>恒阻 CR</source>
        <translation>CR</translation>
    </message>
    <message>
        <source>静置</source>
        <translation>Rest</translation>
    </message>
    <message>
        <source>脉冲内阻</source>
        <translation>Pulse DCIR</translation>
    </message>
    <message>
        <source>监测</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Prompt</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Cycle</translation>
    </message>
    <message>
        <source>步骤</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>结束原因</source>
        <translation>Ended by</translation>
    </message>
    <message>
        <source>平均功率</source>
        <translation>Mean power</translation>
    </message>
    <message>
        <source>脉冲</source>
        <translation>Pulse</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>未采用：</source>
        <translation>Rejected: </translation>
    </message>
    <message>
        <source>相对首次</source>
        <translation>Of first</translation>
    </message>
    <message>
        <source>衰减</source>
        <translation>Fade</translation>
    </message>
    <message>
        <source>%1/%2 个有效</source>
        <translation>%1/%2 accepted</translation>
    </message>
    <message>
        <source>离散 %1，</source>
        <translation>spread %1, </translation>
    </message>
    <message>
        <source>，已减引线 %1</source>
        <translation>, leads %1 taken off</translation>
    </message>
    <message>
        <source>%1 %2（%3）；模块寄存器 %4</source>
        <translation>%1 %2 (%3); module register %4</translation>
    </message>
    <message>
        <source>步骤 %1 %2：%3，%4，%5，%6</source>
        <translation>Step %1 %2: %3, %4, %5, %6</translation>
    </message>
    <message>
        <source>循环 %1：%2，首次的 %3（衰减 %4）</source>
        <translation>Cycle %1: %2, %3 of the first (fade %4)</translation>
    </message>
    <message>
        <source>程序在步骤 %1 结束：%2</source>
        <translation>Program ended in step %1: %2</translation>
    </message>
</context>
<context>
    <name>loadpanel::cellsview::CellCurves</name>
    <message>
        <source>无数据文件：%1</source>
        <translation>No data file: %1</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>loadpanel::cellsview::CellTableModel</name>
    <message>
        <source>直流脉冲</source>
        <translation>DC pulse</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>电池编号</source>
        <translation>Cell ID</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>等级</source>
        <translation>Grade</translation>
    </message>
    <message>
        <source>容量 mAh</source>
        <translation>Capacity mAh</translation>
    </message>
    <message>
        <source>健康度 %</source>
        <translation>SoH %</translation>
    </message>
    <message>
        <source>内阻 mΩ</source>
        <translation>IR mΩ</translation>
    </message>
    <message>
        <source>内阻来源</source>
        <translation>IR source</translation>
    </message>
    <message>
        <source>测试时间</source>
        <translation>Tested</translation>
    </message>
    <message>
        <source>结果数</source>
        <translation>Results</translation>
    </message>
</context>
<context>
    <name>loadpanel::cellsview::CellsWindow</name>
    <message>
        <source>编号</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>等级</source>
        <translation>Grade</translation>
    </message>
    <message>
        <source>容量≥</source>
        <translation>Capacity ≥</translation>
    </message>
    <message>
        <source>健康度≥</source>
        <translation>SoH ≥</translation>
    </message>
    <message>
        <source>内阻≤</source>
        <translation>IR ≤</translation>
    </message>
    <message>
        <source>测试起</source>
        <translation>Tested from</translation>
    </message>
    <message>
        <source>筛选</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>无法读取电池库：%1</source>
        <translation>Cannot read the cell library: %1</translation>
    </message>
    <message>
        <source>结果：%1</source>
        <translation>Results: %1</translation>
    </message>
    <message>
        <source>电池库 — %1</source>
        <translation>Cells — %1</translation>
    </message>
    <message>
        <source>无法打开电池库 %1：
%2</source>
        <translation>Cannot open the cell library %1:
%2</translation>
    </message>
    <message>
        <source>电池库无法打开</source>
        <translation>Cell library not opened</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>未分级</source>
        <translation>Ungraded</translation>
    </message>
    <message>
        <source>年-月-日</source>
        <translation>Year-month-day</translation>
    </message>
    <message>
        <source>电池</source>
        <translation>Cells</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>曲线</source>
        <translation>Curves</translation>
    </message>
    <message>
        <source>配组</source>
        <translation>Match</translation>
    </message>
    <message>
        <source>分级条件：%1 A，截止 %2 V</source>
        <translation>Graded at %1 A, cut-off %2 V</translation>
    </message>
    <message>
        <source>未设定分级条件：按各电池最新的完整结果分级</source>
        <translation>No grading conditions set: each cell graded by its latest complete result</translation>
    </message>
    <message>
        <source>，环境 %1 °C</source>
        <translation>, ambient %1 °C</translation>
    </message>
    <message>
        <source>；A ≥ %1 %，B ≥ %2 %</source>
        <translation>; A ≥ %1 %, B ≥ %2 %</translation>
    </message>
    <message>
        <source>，内阻上限 %1 mΩ</source>
        <translation>, IR limit %1 mΩ</translation>
    </message>
</context>
<context>
    <name>loadpanel::cellsview::PackPanel</name>
    <message>
        <source>串联 S</source>
        <translation>Series S</translation>
    </message>
    <message>
        <source>并联 P</source>
        <translation>Parallel P</translation>
    </message>
    <message>
        <source>排除编号</source>
        <translation>Exclude IDs</translation>
    </message>
    <message>
        <source>排除标签</source>
        <translation>Exclude tags</translation>
    </message>
    <message>
        <source>配组</source>
        <translation>Match</translation>
    </message>
    <message>
        <source>导出 CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>打印页…</source>
        <translation>Printable Page…</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>打印页</source>
        <translation>Printable Page</translation>
    </message>
    <message>
        <source>网页 (*.html)</source>
        <translation>Web pages (*.html)</translation>
    </message>
    <message>
        <source>组</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>容量 mAh</source>
        <translation>Capacity mAh</translation>
    </message>
    <message>
        <source>内阻 mΩ</source>
        <translation>IR mΩ</translation>
    </message>
    <message>
        <source>电池</source>
        <translation>Cells</translation>
    </message>
    <message>
        <source>电池组</source>
        <translation>Groups</translation>
    </message>
    <message>
        <source>容量差</source>
        <translation>Spread</translation>
    </message>
    <message>
        <source>以逗号分隔</source>
        <translation>separated by commas</translation>
    </message>
    <message>
        <source>无法配组：%1</source>
        <translation>Cannot match: %1</translation>
    </message>
    <message>
        <source>%1S%2P，%3 个候选，%4 个未用
组均容量 %5 mAh，容量差 %6 mAh（%7 %）</source>
        <translation>%1S%2P, %3 candidates, %4 unused
Mean group %5 mAh, spread %6 mAh (%7 %)</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
</context>
<context>
    <name>loadpanel::cellsview::ResultTableModel</name>
    <message>
        <source>%1 · %2 mAh</source>
        <translation>%1 · %2 mAh</translation>
    </message>
    <message>
        <source>中断</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>结束时间</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>电流 A</source>
        <translation>Current A</translation>
    </message>
    <message>
        <source>截止 V</source>
        <translation>Cut-off V</translation>
    </message>
    <message>
        <source>环境 °C</source>
        <translation>Ambient °C</translation>
    </message>
    <message>
        <source>容量 mAh</source>
        <translation>Capacity mAh</translation>
    </message>
    <message>
        <source>内阻 mΩ</source>
        <translation>IR mΩ</translation>
    </message>
    <message>
        <source>内阻来源</source>
        <translation>IR source</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>停止原因</source>
        <translation>Stop reason</translation>
    </message>
    <message>
        <source>数据文件</source>
        <translation>Data file</translation>
    </message>
    <message>
        <source>分级条件</source>
        <translation>Stated</translation>
    </message>
    <message>
        <source>其他条件</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>条件</source>
        <translation>Conditions</translation>
    </message>
</context>
<context>
    <name>loadpanel::chart::ChartWindow</name>
    <message>
        <source>数据文件 (*.data.csv);;所有文件 (*)</source>
        <translation>Data files (*.data.csv);;All files (*)</translation>
    </message>
    <message>
        <source>曲线</source>
        <translation>Chart</translation>
    </message>
    <message>
        <source>曲线 - %1</source>
        <translation>Chart - %1</translation>
    </message>
    <message>
        <source>时间曲线</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>放电曲线</source>
        <translation>Discharge curve</translation>
    </message>
    <message>
        <source>复位缩放</source>
        <translation>Reset zoom</translation>
    </message>
    <message>
        <source>导出 PNG…</source>
        <translation>Export PNG…</translation>
    </message>
    <message>
        <source>导出 PNG</source>
        <translation>Export PNG</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>导出 SVG…</source>
        <translation>Export SVG…</translation>
    </message>
    <message>
        <source>导出 SVG</source>
        <translation>Export SVG</translation>
    </message>
    <message>
        <source>SVG 图形 (*.svg)</source>
        <translation>SVG drawings (*.svg)</translation>
    </message>
    <message>
        <source>添加参考曲线…</source>
        <translation>Add reference curve…</translation>
    </message>
    <message>
        <source>添加参考曲线</source>
        <translation>Add reference curve</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>无法导出图片：%1（%2）</source>
        <translation>Cannot export the picture: %1 (%2)</translation>
    </message>
    <message>
        <source>经过时间</source>
        <translation>Elapsed</translation>
    </message>
    <message>
        <source>数据文件中没有读数：%1</source>
        <translation>The data file holds no readings: %1</translation>
    </message>
</context>
<context>
    <name>loadpanel::chart::CurveChart</name>
    <message>
        <source>容量 Ah</source>
        <translation>Capacity Ah</translation>
    </message>
    <message>
        <source>电压 V</source>
        <translation>Voltage V</translation>
    </message>
    <message>
        <source>放电曲线</source>
        <translation>Discharge curve</translation>
    </message>
    <message>
        <source>容量 %1 Ah</source>
        <translation>Capacity %1 Ah</translation>
    </message>
    <message>
        <source>电压 %1 V</source>
        <translation>Voltage %1 V</translation>
    </message>
</context>
<context>
    <name>loadpanel::chart::TimeChart</name>
    <message>
        <source>电压 (V)</source>
        <translation>Voltage (V)</translation>
    </message>
    <message>
        <source>电流 (A)</source>
        <translation>Current (A)</translation>
    </message>
    <message>
        <source>功率 (W)</source>
        <translation>Power (W)</translation>
    </message>
    <message>
        <source>温度 (℃)</source>
        <translation>Temperature (℃)</translation>
    </message>
    <message>
        <source>输出开</source>
        <translation>Output on</translation>
    </message>
    <message>
        <source>输出关</source>
        <translation>Output off</translation>
    </message>
    <message>
        <source>保护</source>
        <translation>Protection</translation>
    </message>
    <message>
        <source>清零</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>电压 %1 V</source>
        <translation>Voltage %1 V</translation>
    </message>
    <message>
        <source>电流 %1 A</source>
        <translation>Current %1 A</translation>
    </message>
    <message>
        <source>功率 %1 W</source>
        <translation>Power %1 W</translation>
    </message>
    <message>
        <source>温度 %1 ℃</source>
        <translation>Temperature %1 ℃</translation>
    </message>
    <message>
        <source>事件 %1</source>
        <translation>Event %1</translation>
    </message>
    <message>
        <source>经过时间</source>
        <translation>Elapsed</translation>
    </message>
    <message>
        <source>%1 %2 (%3)</source>
        <translation>%1 %2 (%3)</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::BrokerLink</name>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>已连接 </source>
        <translation>Connected </translation>
    </message>
    <message>
        <source>未连接 </source>
        <translation>Not connected </translation>
    </message>
    <message>
        <source>连接中 </source>
        <translation>Connecting </translation>
    </message>
    <message>
        <source>已连接，但工作台名称已被另一客户端使用：</source>
        <translation>Connected, but another client uses this bench name: </translation>
    </message>
</context>
<context>
    <name>loadpanel::console::CapacityDialog</name>
    <message>
        <source>容量测试</source>
        <translation>Capacity test</translation>
    </message>
    <message>
        <source>电池与预设</source>
        <translation>Battery and presets</translation>
    </message>
    <message>
        <source>电池标签</source>
        <translation>Battery label</translation>
    </message>
    <message>
        <source>不填</source>
        <translation>Not given</translation>
    </message>
    <message>
        <source>额定容量</source>
        <translation>Rated capacity</translation>
    </message>
    <message>
        <source>放电电流</source>
        <translation>Discharge current</translation>
    </message>
    <message>
        <source>截止电压</source>
        <translation>Cut-off voltage</translation>
    </message>
    <message>
        <source>功率上限</source>
        <translation>Power limit</translation>
    </message>
    <message>
        <source>停止条件</source>
        <translation>Stop rules</translation>
    </message>
    <message>
        <source>模块保护 (UVLO/OPP/OTP)</source>
        <translation>Module protection (UVLO/OPP/OTP)</translation>
    </message>
    <message>
        <source>输出被关闭</source>
        <translation>Output switched off</translation>
    </message>
    <message>
        <source>电流 ≤</source>
        <translation>Current ≤</translation>
    </message>
    <message>
        <source>电压 ≤</source>
        <translation>Voltage ≤</translation>
    </message>
    <message>
        <source>温度 ≥</source>
        <translation>Temperature ≥</translation>
    </message>
    <message>
        <source> ℃</source>
        <translation> ℃</translation>
    </message>
    <message>
        <source>容量 ≥</source>
        <translation>Capacity ≥</translation>
    </message>
    <message>
        <source>能量 ≥</source>
        <translation>Energy ≥</translation>
    </message>
    <message>
        <source>时间 ≥</source>
        <translation>Time ≥</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>连续 </source>
        <translation>for </translation>
    </message>
    <message>
        <source> 次</source>
        <translation> readings</translation>
    </message>
    <message>
        <source>连续次数</source>
        <translation>Readings in a row</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::CapacitySummaryDialog</name>
    <message>
        <source>容量测试结果</source>
        <translation>Capacity test result</translation>
    </message>
    <message>
        <source>打开报告</source>
        <translation>Open report</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::CapacityView</name>
    <message>
        <source>容量测试</source>
        <translation>Capacity test</translation>
    </message>
    <message>
        <source>请先打开串口！</source>
        <translation>Open the port first!</translation>
    </message>
    <message>
        <source>测试中 </source>
        <translation>Testing </translation>
    </message>
    <message>
        <source> · 通讯中断，重试中</source>
        <translation> · link lost, retrying</translation>
    </message>
    <message>
        <source>测试结束中…</source>
        <translation>Ending the test…</translation>
    </message>
    <message>
        <source>测试准备中…</source>
        <translation>Preparing the test…</translation>
    </message>
    <message>
        <source>未完成的容量测试无法恢复：</source>
        <translation>The unfinished capacity test cannot be recovered: </translation>
    </message>
    <message>
        <source>发现未完成的容量测试“%1”（%2 个读数）。是否根据恢复的数据写出报告？</source>
        <translation>An unfinished capacity test “%1” (%2 readings) was found. Write its report from the recovered data?</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>容量测试“%1”的报告未能写出（%2 个读数）。是否现在重新写出报告？</source>
        <translation>The report of capacity test “%1” (%2 readings) was not written. Write it now?</translation>
    </message>
    <message>
        <source> · 中断</source>
        <translation> · link lost</translation>
    </message>
    <message>
        <source>放电程序“%1”的报告未能写出（%2 个读数）。是否现在重新写出报告？</source>
        <translation>The report of discharge program “%1” (%2 readings) was not written. Write it now?</translation>
    </message>
    <message>
        <source>，中断于第 %1 步（%2）</source>
        <translation>, cut short in step %1 (%2)</translation>
    </message>
    <message>
        <source>发现未完成的放电程序“%1”（%2 个读数%3）。是否根据恢复的数据写出报告？</source>
        <translation>An unfinished discharge program “%1” (%2 readings%3) was found. Write its report from the recovered data?</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::CellsMenu</name>
    <message>
        <source>无法打开电池库窗口：
%1</source>
        <translation>Cannot open the Cells window:
%1</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::ChartWindows</name>
    <message>
        <source>无法打开曲线窗口：
%1</source>
        <translation>Cannot open the chart window:
%1</translation>
    </message>
    <message>
        <source>打开数据</source>
        <translation>Open data</translation>
    </message>
    <message>
        <source>数据文件 (*.data.csv);;所有文件 (*)</source>
        <translation>Data files (*.data.csv);;All files (*)</translation>
    </message>
    <message>
        <source>数据文件中没有读数：%1</source>
        <translation>The data file holds no readings: %1</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::GuardedControls</name>
    <message>
        <source>容量测试</source>
        <translation>Capacity test</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::MqttDialog</name>
    <message>
        <source>服务器</source>
        <translation>Broker</translation>
    </message>
    <message>
        <source>服务器地址</source>
        <translation>Broker address</translation>
    </message>
    <message>
        <source>工位名称</source>
        <translation>Bench name</translation>
    </message>
    <message>
        <source>主题前缀</source>
        <translation>Topic prefix</translation>
    </message>
    <message>
        <source>登录与加密</source>
        <translation>Login and encryption</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>密码文件</source>
        <translation>Password file</translation>
    </message>
    <message>
        <source>CA 证书</source>
        <translation>CA certificate</translation>
    </message>
    <message>
        <source>客户端证书</source>
        <translation>Client certificate</translation>
    </message>
    <message>
        <source>客户端密钥</source>
        <translation>Client key</translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Home Assistant 自动发现</source>
        <translation>Home Assistant discovery</translation>
    </message>
    <message>
        <source>允许远程控制</source>
        <translation>Allow remote control</translation>
    </message>
    <message>
        <source>无 TLS 与密码时也允许控制</source>
        <translation>Allow control without TLS and password</translation>
    </message>
    <message>
        <source>离线队列</source>
        <translation>Offline queue</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>选择…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source> 选择…</source>
        <translation> Choose…</translation>
    </message>
    <message>
        <source>命令时效</source>
        <translation>Command age</translation>
    </message>
    <message>
        <source>带 sent_at 的命令超过此时长即拒绝</source>
        <translation>A command whose sent_at is older than this is refused</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::ProgramEditor</name>
    <message>
        <source>放电程序</source>
        <translation>Discharge program</translation>
    </message>
    <message>
        <source>程序与安全限值</source>
        <translation>Program and safety limits</translation>
    </message>
    <message>
        <source>步骤</source>
        <translation>Steps</translation>
    </message>
    <message>
        <source>标识</source>
        <translation>Id</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>设定</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>结束条件</source>
        <translation>Ends when</translation>
    </message>
    <message>
        <source>之后</source>
        <translation>Then</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>添加一步 (Insert)</source>
        <translation>Add a step (Insert)</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>删除所选步骤 (Delete)</source>
        <translation>Remove the selected step (Delete)</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>上移 (Ctrl+Up)</source>
        <translation>Move up (Ctrl+Up)</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>下移 (Ctrl+Down)</source>
        <translation>Move down (Ctrl+Down)</translation>
    </message>
    <message>
        <source>打开…</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>保存…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>检查通过，可以开始。</source>
        <translation>The program checks out and can start.</translation>
    </message>
    <message>
        <source>无法打开 %1：%2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>%1 太大，不是程序文件。</source>
        <translation>%1 is too big to be a program file.</translation>
    </message>
    <message>
        <source>程序文件 %1 未被接受：
</source>
        <translation>The program file %1 was refused:
</translation>
    </message>
    <message>
        <source>程序未通过检查，未保存：
</source>
        <translation>The program does not pass its check and was not saved:
</translation>
    </message>
    <message>
        <source>无法保存 %1：%2</source>
        <translation>Cannot save %1: %2</translation>
    </message>
    <message>
        <source>打开程序</source>
        <translation>Open a program</translation>
    </message>
    <message>
        <source>程序文件 (*.json)</source>
        <translation>Program files (*.json)</translation>
    </message>
    <message>
        <source>保存程序</source>
        <translation>Save the program</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>不填</source>
        <translation>Not given</translation>
    </message>
    <message>
        <source>额定容量</source>
        <translation>Rated capacity</translation>
    </message>
    <message>
        <source>截止电压</source>
        <translation>Cut-off voltage</translation>
    </message>
    <message>
        <source>功率上限</source>
        <translation>Power limit</translation>
    </message>
    <message>
        <source>最低电压</source>
        <translation>Minimum voltage</translation>
    </message>
    <message>
        <source>最高温度</source>
        <translation>Maximum temperature</translation>
    </message>
    <message>
        <source> ℃</source>
        <translation> °C</translation>
    </message>
    <message>
        <source>最长时间</source>
        <translation>Maximum time</translation>
    </message>
    <message>
        <source>调节死区</source>
        <translation>Deadband</translation>
    </message>
    <message>
        <source>最小改变</source>
        <translation>Least change</translation>
    </message>
    <message>
        <source>写入间隔</source>
        <translation>Write interval</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::ProgramStepForm</name>
    <message>
        <source>恒流 CC</source>
        <translation>CC</translation>
    </message>
    <message>
        <source>恒功率 CP</source>
        <translation>CP</translation>
    </message>
    <message>
        <source>恒阻 CR</source>
        <translation>CR</translation>
    </message>
    <message>
        <source>静置</source>
        <translation>Rest</translation>
    </message>
    <message>
        <source>脉冲内阻</source>
        <translation>Pulse (DCIR)</translation>
    </message>
    <message>
        <source>监测</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Prompt</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Loop</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>标识</source>
        <translation>Id</translation>
    </message>
    <message>
        <source>之后</source>
        <translation>Then</translation>
    </message>
    <message>
        <source>电流</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>功率</source>
        <translation>Power</translation>
    </message>
    <message>
        <source>电阻</source>
        <translation>Resistance</translation>
    </message>
    <message>
        <source>基础电流 I1</source>
        <translation>Base current I1</translation>
    </message>
    <message>
        <source>脉冲电流 I2</source>
        <translation>Pulse current I2</translation>
    </message>
    <message>
        <source>保持时间</source>
        <translation>Hold</translation>
    </message>
    <message>
        <source>脉冲次数</source>
        <translation>Pulses</translation>
    </message>
    <message>
        <source>脉冲间隔</source>
        <translation>Spacing</translation>
    </message>
    <message>
        <source>V2 取值时刻</source>
        <translation>V2 at</translation>
    </message>
    <message>
        <source>脉冲时长</source>
        <translation>Pulse length</translation>
    </message>
    <message>
        <source>平均读数</source>
        <translation>Readings averaged</translation>
    </message>
    <message>
        <source>引线电阻</source>
        <translation>Lead resistance</translation>
    </message>
    <message>
        <source>最小 ΔV 步数</source>
        <translation>Least ΔV steps</translation>
    </message>
    <message>
        <source>提示文字</source>
        <translation>Prompt text</translation>
    </message>
    <message>
        <source>回到</source>
        <translation>Back to</translation>
    </message>
    <message>
        <source>总次数</source>
        <translation>Times in all</translation>
    </message>
    <message>
        <source>容量低于首轮 %</source>
        <translation>Capacity below first %</translation>
    </message>
    <message>
        <source>电压 ≤</source>
        <translation>Voltage ≤</translation>
    </message>
    <message>
        <source>电压 ≥</source>
        <translation>Voltage ≥</translation>
    </message>
    <message>
        <source>电压连续次数</source>
        <translation>Voltage readings</translation>
    </message>
    <message>
        <source>电流 ≤</source>
        <translation>Current ≤</translation>
    </message>
    <message>
        <source>电流连续次数</source>
        <translation>Current readings</translation>
    </message>
    <message>
        <source>时间 ≥</source>
        <translation>Time ≥</translation>
    </message>
    <message>
        <source>容量 ≥</source>
        <translation>Capacity ≥</translation>
    </message>
    <message>
        <source>能量 ≥</source>
        <translation>Energy ≥</translation>
    </message>
    <message>
        <source>|dV/dt| ≤</source>
        <translation>|dV/dt| ≤</translation>
    </message>
    <message>
        <source>dV/dt 窗口</source>
        <translation>dV/dt window</translation>
    </message>
    <message>
        <source>模块截止 (UVLO) 结束本步</source>
        <translation>The module&apos;s cut-off (UVLO) ends the step</translation>
    </message>
    <message>
        <source> 单位</source>
        <translation> unit</translation>
    </message>
    <message>
        <source>C (倍率)</source>
        <translation>C (rate)</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>Next step</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>End</translation>
    </message>
    <message>
        <source>步骤 %1 (%2)</source>
        <translation>Step %1 (%2)</translation>
    </message>
    <message>
        <source>(未选)</source>
        <translation>(none)</translation>
    </message>
</context>
<context>
    <name>loadpanel::console::ProgramView</name>
    <message>
        <source>请先打开串口！</source>
        <translation>Open the port first!</translation>
    </message>
    <message>
        <source>程序 %1/%2 %3</source>
        <translation>Program %1/%2 %3</translation>
    </message>
    <message>
        <source>程序</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>预计 %1 结束</source>
        <translation>ends about %1</translation>
    </message>
    <message>
        <source>程序 %1/%2</source>
        <translation>Program %1/%2</translation>
    </message>
    <message>
        <source>等待操作员</source>
        <translation>waiting for the operator</translation>
    </message>
    <message>
        <source> · 通讯中断，重试中</source>
        <translation> · link lost, retrying</translation>
    </message>
    <message>
        <source> · 中断</source>
        <translation> · link lost</translation>
    </message>
    <message>
        <source>程序结束中…</source>
        <translation>Ending the program…</translation>
    </message>
    <message>
        <source>程序准备中…</source>
        <translation>Preparing the program…</translation>
    </message>
    <message>
        <source>放电程序</source>
        <translation>Discharge program</translation>
    </message>
    <message>
        <source>步骤 %1：%2

输出已关闭。完成后按“继续”。</source>
        <translation>Step %1: %2

The output is off. Press “Continue” when done.</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>停止程序</source>
        <translation>Stop program</translation>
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
    <message>
        <source>工作簿已保存：%1</source>
        <translation>Workbook saved: %1</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>电池库</source>
        <translation>Cells</translation>
    </message>
    <message>
        <source>电池库…</source>
        <translation>Cells…</translation>
    </message>
    <message>
        <source>放电程序…</source>
        <translation>Discharge program…</translation>
    </message>
    <message>
        <source>停止程序</source>
        <translation>Stop program</translation>
    </message>
</context>
<context>
    <name>loadpanel::log</name>
    <message>
        <source>不是本程序的数据文件：第 1 行不是数据文件的表头。</source>
        <translation>Not a data file of this program: line 1 is not the data file&apos;s header.</translation>
    </message>
    <message>
        <source>数据文件已损坏：第 %1 行有 %2 列，应有 %3 列。</source>
        <translation>Damaged data file: line %1 has %2 columns instead of %3.</translation>
    </message>
    <message>
        <source>数据文件已损坏：第 %1 行的 %2 不对。</source>
        <translation>Damaged data file: %2 on line %1 is wrong.</translation>
    </message>
    <message>
        <source>无法打开数据文件：%1（%2）</source>
        <translation>Cannot open the data file: %1 (%2)</translation>
    </message>
    <message>
        <source>不是文件</source>
        <translation>not a file</translation>
    </message>
    <message>
        <source>记录文件无法保存到程序目录，已另存为：
%1</source>
        <translation>The record could not be saved in the program&apos;s folder; it was saved as:
%1</translation>
    </message>
    <message>
        <source>记录文件保存失败！</source>
        <translation>The record could not be saved!</translation>
    </message>
    <message>
        <source>记录文件保存失败！读数保留在：
%1</source>
        <translation>The record could not be saved! The readings are kept in:
%1</translation>
    </message>
    <message>
        <source>
%1 条读数未能写入任何文件，已丢失。</source>
        <translation>
%1 readings could not be written to any file and are lost.</translation>
    </message>
    <message>
        <source>无法创建日志文件！读数只保存在内存中，程序意外退出或断电时将丢失。每次读数时会重试创建。</source>
        <translation>Cannot create the journal! The readings are only in memory and are lost if the program ends unexpectedly or the power fails. It is tried again at every reading.</translation>
    </message>
    <message>
        <source>日志文件写入失败（磁盘已满？）！未写入的读数暂存在内存中，每次读数时会重试：
%1</source>
        <translation>The journal cannot be written (disk full?)! The readings wait in memory and are tried again at every reading:
%1</translation>
    </message>
    <message>
        <source>日志文件恢复写入，暂存的读数已全部写入：
%1</source>
        <translation>The journal is written again; every waiting reading is in it:
%1</translation>
    </message>
    <message>
        <source>
（同名工作簿已存在且记录较少，未覆盖，另存为上面的文件）</source>
        <translation>
(a workbook of that name with fewer rows exists; it was kept, and this one saved as the file above)</translation>
    </message>
    <message>
        <source>
共 %1 行，其中 %2 行已损坏，未能原样恢复；原日志保留为：
%3</source>
        <translation>
%1 rows, %2 of them damaged and not recovered as they were; the journal is kept as:
%3</translation>
    </message>
    <message>
        <source>上次未保存的记录已恢复为：%1</source>
        <translation>The record left unsaved last time was recovered as:%1</translation>
    </message>
    <message>
        <source>以下日志暂时无法恢复（磁盘已满？），已保留，下次启动时重试：%1</source>
        <translation>These journals cannot be recovered now (disk full?); they are kept and tried again at the next start:%1</translation>
    </message>
    <message>
        <source>数据文件无法写入（%1），工作簿照常记录：
%2</source>
        <translation>The data file cannot be written (%1); the workbook records as usual:
%2</translation>
    </message>
    <message>
        <source>数据文件写入失败（磁盘已满？）！未写入的读数暂存在内存中，每次读数时会重试：
%1</source>
        <translation>Writing the data file failed (disk full?)! The readings not yet written are kept in memory and tried again at every reading:
%1</translation>
    </message>
    <message>
        <source>数据文件恢复写入，暂存的读数已全部写入：
%1</source>
        <translation>The data file is written again; every reading kept in memory is in it:
%1</translation>
    </message>
    <message>
        <source>数据文件的最后几条读数未能写入，已丢失（工作簿中仍有）：
%1</source>
        <translation>The last readings could not be written to the data file and are lost from it (the workbook has them):
%1</translation>
    </message>
</context>
<context>
    <name>loadpanel::mqtt::Publisher</name>
    <message>
        <source>本工作台未开启远程控制</source>
        <translation>control is off on this bench</translation>
    </message>
    <message>
        <source>远程控制需要 TLS 或密码连接</source>
        <translation>control needs TLS or a password on this connection</translation>
    </message>
    <message>
        <source>容量测试进行中，不接受命令</source>
        <translation>refused while a capacity test runs</translation>
    </message>
</context>
<context>
    <name>loadpanel::mqtt::SessionPublisher</name>
    <message>
        <source>已拒绝：%1</source>
        <translation>refused: %1</translation>
    </message>
    <message>
        <source>本机连接的是模块 %1，不是 %2</source>
        <translation>this bench talks to module %1, not %2</translation>
    </message>
    <message>
        <source>本机未连接模块，不是 %1</source>
        <translation>this bench talks to no module, not %1</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>the port is closed</translation>
    </message>
    <message>
        <source>上一条命令尚未完成</source>
        <translation>busy with the previous command</translation>
    </message>
    <message>
        <source>请先关闭输出，再清零计数</source>
        <translation>switch the output off before clearing the counters</translation>
    </message>
    <message>
        <source>请先读取模块：未给出的预设取自它的上一次读数</source>
        <translation>read the module first: the presets not given are taken from its last reading</translation>
    </message>
</context>
<context>
    <name>loadpanel::report</name>
    <message>
        <source>容量测试报告</source>
        <translation>Capacity test report</translation>
    </message>
    <message>
        <source>zh</source>
        <comment>the page&apos;s language code</comment>
        <translation>en</translation>
    </message>
    <message>
        <source>放电曲线</source>
        <translation>Discharge curve</translation>
    </message>
    <message>
        <source>电压、电流、温度</source>
        <translation>Voltage, current, temperature</translation>
    </message>
    <message>
        <source>容量 (Ah)</source>
        <translation>Capacity (Ah)</translation>
    </message>
    <message>
        <source>放电曲线：电压 — 容量</source>
        <translation>Discharge curve: voltage against capacity</translation>
    </message>
    <message>
        <source>电压 (V)</source>
        <translation>Voltage (V)</translation>
    </message>
    <message>
        <source>时间 (%1)</source>
        <translation>Time (%1)</translation>
    </message>
    <message>
        <source>电压、电流、温度 — 时间</source>
        <translation>Voltage, current, temperature against time</translation>
    </message>
    <message>
        <source>电流 (A)</source>
        <translation>Current (A)</translation>
    </message>
    <message>
        <source>温度 (℃)</source>
        <translation>Temperature (℃)</translation>
    </message>
    <message>
        <source>模拟模块，时钟为实际的 %1 倍：并非真实电池的测量结果</source>
        <translation>Simulated module, clock %1× real time: not a real battery&apos;s measurement</translation>
    </message>
    <message>
        <source>放电程序报告</source>
        <translation>Discharge program report</translation>
    </message>
    <message>
        <source>放电程序的步骤</source>
        <translation>Program steps</translation>
    </message>
    <message>
        <source>R = (V1 − V2) / (I2 − I1)：V1、I1 为阶跃前读数的平均值，V2、I2 为电流阶跃后 %1 s 的插值。这是直流内阻，不能与 1 kHz 交流内阻仪的读数相比。</source>
        <translation>R = (V1 − V2) / (I2 − I1): V1 and I1 are the mean of the readings before the step, V2 and I2 interpolated %1 s after it. A DC resistance, not comparable with a 1 kHz AC meter.</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Cycles</translation>
    </message>
    <message>
        <source>步骤 %1：%2</source>
        <translation>Step %1: %2</translation>
    </message>
</context>
<context>
    <name>loadpanel::runcontrol</name>
    <message>
        <source>测试设置无法读取：%1</source>
        <translation>The test settings cannot be read: %1</translation>
    </message>
    <message>
        <source>测试设置已损坏：%1</source>
        <translation>The test settings are damaged: %1</translation>
    </message>
    <message>
        <source>测试设置中的记录名无效</source>
        <translation>The log name in the test settings is not valid</translation>
    </message>
    <message>
        <source>测试设置与文件名不符</source>
        <translation>The test settings do not match their file name</translation>
    </message>
    <message>
        <source>摘要未能保存（%1）</source>
        <translation>The summary was not saved (%1)</translation>
    </message>
    <message>
        <source>报告未能写出（%1）</source>
        <translation>The report was not written (%1)</translation>
    </message>
    <message>
        <source>测试摘要无法读取：%1</source>
        <translation>The test summary cannot be read: %1</translation>
    </message>
    <message>
        <source>测试摘要已损坏：%1</source>
        <translation>The test summary is damaged: %1</translation>
    </message>
    <message>
        <source>测试摘要与文件名不符</source>
        <translation>The test summary does not match its file name</translation>
    </message>
    <message>
        <source>该测试仍在另一个程序中运行</source>
        <translation>The test is still running in another program</translation>
    </message>
    <message>
        <source>摘要未能更新（%1）</source>
        <translation>Summary not updated (%1)</translation>
    </message>
    <message>
        <source>程序文件无法读取：%1</source>
        <translation>The program file cannot be read: %1</translation>
    </message>
    <message>
        <source>电压 ≥ %1 V</source>
        <translation>Voltage ≥ %1 V</translation>
    </message>
    <message>
        <source>|dV/dt| &lt; %1 mV/min</source>
        <translation>|dV/dt| &lt; %1 mV/min</translation>
    </message>
    <message>
        <source>脉冲 %1 次</source>
        <translation>%1 pulses</translation>
    </message>
</context>
<context>
    <name>loadpanel::runcontrol::CapacityController</name>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>容量测试进行中</source>
        <translation>Capacity test running</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>模块读取失败</source>
        <translation>The module could not be read</translation>
    </message>
    <message>
        <source>模块输出无法关闭</source>
        <translation>The module&apos;s output could not be switched off</translation>
    </message>
    <message>
        <source>预设写入失败</source>
        <translation>The presets could not be written</translation>
    </message>
    <message>
        <source>数据清零失败</source>
        <translation>The counters could not be cleared</translation>
    </message>
    <message>
        <source>输出未能打开</source>
        <translation>The output did not switch on</translation>
    </message>
    <message>
        <source>输出未能关闭</source>
        <translation>the output did not switch off</translation>
    </message>
    <message>
        <source>最后一次读取失败</source>
        <translation>the last read failed</translation>
    </message>
    <message>
        <source>测试未能开始：</source>
        <translation>The test did not start: </translation>
    </message>
    <message>
        <source>记录未能开始（%1）</source>
        <translation>The log did not start (%1)</translation>
    </message>
    <message>
        <source>测试设置未能保存（%1）</source>
        <translation>the test settings were not saved (%1)</translation>
    </message>
    <message>
        <source>设备丢失</source>
        <translation>Device lost</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>设备丢失，输出未能关闭</source>
        <translation>device lost, the output was not switched off</translation>
    </message>
    <message>
        <source>开路电压 %1 V 不高于截止电压 %2 V，电池已无可放电量</source>
        <translation>the open-circuit voltage %1 V is not above the cut-off %2 V: the cell has nothing left to discharge</translation>
    </message>
</context>
<context>
    <name>loadpanel::runcontrol::ProgramController</name>
    <message>
        <source>放电程序进行中</source>
        <translation>Discharge program running</translation>
    </message>
    <message>
        <source>程序未能开始：</source>
        <translation>The program did not start: </translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>模块读取失败</source>
        <translation>The module could not be read</translation>
    </message>
    <message>
        <source>模块输出无法关闭</source>
        <translation>The module&apos;s output could not be switched off</translation>
    </message>
    <message>
        <source>数据清零失败</source>
        <translation>The counters could not be cleared</translation>
    </message>
    <message>
        <source>输出未能关闭</source>
        <translation>the output did not switch off</translation>
    </message>
    <message>
        <source>最后一次读取失败</source>
        <translation>the last read failed</translation>
    </message>
    <message>
        <source>记录未能开始（%1）</source>
        <translation>The log did not start (%1)</translation>
    </message>
    <message>
        <source>程序文件未能保存（%1）</source>
        <translation>the program file was not saved (%1)</translation>
    </message>
    <message>
        <source>测试设置未能保存（%1）</source>
        <translation>the test settings were not saved (%1)</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>a write failed</translation>
    </message>
    <message>
        <source>设备丢失</source>
        <translation>Device lost</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>设备丢失，输出未能关闭</source>
        <translation>device lost, the output was not switched off</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>loadpanel::runcontrol::RunGuard</name>
    <message>
        <source>测试正在进行。是否结束测试？输出将关闭，记录与报告将写出。</source>
        <translation>A test is running. End it? The output goes off and the log and the report are written.</translation>
    </message>
</context>
<context>
    <name>loadpanel::runcontrol::SessionCapacityModule</name>
    <message>
        <source>记录名无效</source>
        <translation>The log name is not valid</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>loadpanel::runcontrol::SleepInhibitor</name>
    <message>
        <source>没有系统 D-Bus</source>
        <translation>no system D-Bus</translation>
    </message>
    <message>
        <source>logind 未给出锁</source>
        <translation>logind gave no lock</translation>
    </message>
    <message>
        <source>无法阻止系统休眠（%1），请在系统设置中关闭自动休眠。</source>
        <translation>Cannot keep the system awake (%1); turn automatic suspend off in the system settings.</translation>
    </message>
    <message>
        <source>没有 logind</source>
        <translation>no logind</translation>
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
    <name>loadpanel::session::ExchangeProblem</name>
    <message>
        <source>广播的模块</source>
        <translation>the modules (broadcast)</translation>
    </message>
    <message>
        <source>模块 %1</source>
        <translation>module %1</translation>
    </message>
    <message>
        <source>串口不接受请求</source>
        <translation>the port would not take the request</translation>
    </message>
    <message>
        <source>设备已断开</source>
        <translation>the device went away</translation>
    </message>
    <message>
        <source>%1 在 %2 ms 内无应答</source>
        <translation>no reply from %1 within %2 ms</translation>
    </message>
    <message>
        <source>%1 的应答不完整（%2 字节：%3）</source>
        <translation>incomplete reply from %1 (%2 bytes: %3)</translation>
    </message>
    <message>
        <source>%1 的应答 CRC 错误（%2）</source>
        <translation>bad CRC in the reply from %1 (%2)</translation>
    </message>
    <message>
        <source>%1 拒绝了请求：异常 %2（%3）</source>
        <translation>%1 refused the request: exception %2 (%3)</translation>
    </message>
    <message>
        <source>询问 %2 时收到地址 %1 的应答</source>
        <translation>a reply from address %1 when %2 was asked</translation>
    </message>
    <message>
        <source>%1 的应答与请求不符（%2）</source>
        <translation>a reply from %1 that does not answer the request (%2)</translation>
    </message>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>异常 %1</source>
        <translation>exception %1</translation>
    </message>
    <message>
        <source>模块未确认：%1</source>
        <translation>the module did not confirm: %1</translation>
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
