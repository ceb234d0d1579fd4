// SPDX-License-Identifier: GPL-2.0
/*
 * netdev_veto: a test-only module that makes the registration of one network
 * device name fail, so that a driver's failure path at load can be exercised.
 *
 *   name  (0644)  the device name whose NETDEV_REGISTER is refused with -EBUSY
 */

#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/netdevice.h>
#include <linux/string.h>

static char veto_name[IFNAMSIZ];
module_param_string(name, veto_name, sizeof(veto_name), 0644);
MODULE_PARM_DESC(name, "Network device name whose registration is refused");

static int netdev_veto_event(struct notifier_block *nb, unsigned long event,
			     void *ptr)
{
	struct net_device *dev = netdev_notifier_info_to_dev(ptr);

	if (event == NETDEV_REGISTER && veto_name[0] &&
	    !strcmp(dev->name, veto_name)) {
		pr_info("netdev_veto: refusing %s\n", dev->name);
		return notifier_from_errno(-EBUSY);
	}
	return NOTIFY_DONE;
}

static struct notifier_block netdev_veto_notifier = {
	.notifier_call = netdev_veto_event,
};

static int __init netdev_veto_init(void)
{
	return register_netdevice_notifier(&netdev_veto_notifier);
}

static void __exit netdev_veto_exit(void)
{
	unregister_netdevice_notifier(&netdev_veto_notifier);
}

module_init(netdev_veto_init);
module_exit(netdev_veto_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test helper: refuse the registration of one network device name");
